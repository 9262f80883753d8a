#pragma once
// Case rules the plugins window shares: lower-casing for comparisons of words, and folding by the
// user's locale for searching and sorting titles. Valid UTF-8 in, UTF-8 out. Any thread.
#include <glib.h>

#include <memory>
#include <string>

namespace tarvish::CaseText {

inline std::string lower(const std::string& text) {
    std::unique_ptr<gchar, decltype(&g_free)> down(g_utf8_strdown(text.c_str(), -1), g_free);
    return down.get();
}

inline std::string folded(const std::string& text) {
    std::unique_ptr<gchar, decltype(&g_free)> f(g_utf8_casefold(text.c_str(), -1), g_free);
    return f.get();
}

// A key whose byte order is the locale's case-insensitive order of the texts.
inline std::string sortKey(const std::string& text) {
    std::unique_ptr<gchar, decltype(&g_free)> key(g_utf8_collate_key(folded(text).c_str(), -1), g_free);
    return key.get();
}

}  // namespace tarvish::CaseText
