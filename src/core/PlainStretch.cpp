#include "core/PlainStretch.hpp"

#include <glib.h>

namespace tarvish::PlainStretch {
namespace {

// Text the script's escape stripping leaves as it is: printable characters, tabs and line
// breaks (bytes of UTF-8 sequences included).
bool plain(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\n' || c == '\r' || c == '\t') continue;
        return false;
    }
    return true;
}

}  // namespace

GRegex* compile(const std::string& pattern) {
    if (pattern.empty()) return nullptr;
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern.c_str(),
                                static_cast<GRegexCompileFlags>(G_REGEX_CASELESS | G_REGEX_RAW | G_REGEX_OPTIMIZE),
                                static_cast<GRegexMatchFlags>(0), &error);
    g_clear_error(&error);
    return regex;
}

std::string shortened(std::string_view output, const GRegex* pattern) {
    if (!pattern || output.size() < leftOutAtLeast + keptEnd) return {};
    // The middle runs from after the first line to the start of the line in which the kept end
    // begins: whole lines only, so nothing is joined that was apart.
    const size_t firstBreak = output.find('\n');
    if (firstBreak == std::string_view::npos) return {};
    const size_t from = firstBreak + 1;
    const size_t lastBreak = output.rfind('\n', output.size() - keptEnd);
    if (lastBreak == std::string_view::npos || lastBreak < from) return {};
    const size_t to = lastBreak + 1;
    if (to - from < leftOutAtLeast) return {};
    const std::string_view middle = output.substr(from, to - from);
    if (!plain(middle)) return {};
    if (g_regex_match_full(pattern, middle.data(), static_cast<gssize>(middle.size()), 0,
                           static_cast<GRegexMatchFlags>(0), nullptr, nullptr))
        return {};
    std::string out;
    out.reserve(from + output.size() - to);
    out.append(output.substr(0, from));
    out.append(output.substr(to));
    return out;
}

}  // namespace tarvish::PlainStretch
