#include "platform/Text.hpp"

#include <glib.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace tarvish::Text {
namespace {

// Byte offsets of every grapheme boundary after the start, up to `limit` of them (0 = all).
// The text must be valid UTF-8 (callers pass validUtf8 output).
std::vector<size_t> boundaries(std::string_view utf8, size_t limit) {
    std::vector<size_t> out;
    if (utf8.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        if (ut) utext_close(ut);
        // Without ICU's data, fall back to code points.
        for (size_t i = 1; i <= utf8.size(); ++i)
            if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                out.push_back(i);
                if (limit && out.size() == limit) break;
            }
        return out;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        out.push_back(static_cast<size_t>(b));  // UTF-8 UText indexes are byte offsets
        if (limit && out.size() == limit) break;
    }
    utext_close(ut);
    return out;
}

size_t sequenceLength(std::string_view in, size_t i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > in.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) return 0;
    unsigned char c1 = len > 1 ? static_cast<unsigned char>(in[i + 1]) : 0;
    if (len == 2 && c < 0xC2) return 0;
    if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;
    if (len == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90) || c > 0xF4)) return 0;
    return len;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t len = sequenceLength(bytes, i);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string validUtf8(std::string_view in) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            std::size_t run = i + 1;  // copy a run of ASCII at once: most text is all ASCII
            while (run < n && s[run] < 0x80) ++run;
            out.append(in.substr(i, run - i));
            i = run;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need && i + j < n; ++j) {
            unsigned char b = s[i + j];
            unsigned char bl = j == 1 ? lo : 0x80, bh = j == 1 ? hi : 0xBF;
            if (b < bl || b > bh) break;
        }
        if (j == need + 1) {
            out.append(in.substr(i, need + 1));
            i += need + 1;
        } else {
            out.append(replacement);
            i += j;  // the valid start of the sequence is replaced as one
        }
    }
    return out;
}

size_t count(std::string_view utf8) {
    if (!isValidUtf8(utf8)) return count(validUtf8(utf8));
    return boundaries(utf8, 0).size();
}

std::string prefix(std::string_view utf8, size_t limit) {
    std::string valid = isValidUtf8(utf8) ? std::string(utf8) : validUtf8(utf8);
    if (limit == 0) return {};
    auto b = boundaries(valid, limit);
    if (b.size() < limit) return valid;
    return valid.substr(0, b.back());
}

std::string truncate(std::string_view utf8, size_t limit, std::string_view ellipsis) {
    std::string valid = isValidUtf8(utf8) ? std::string(utf8) : validUtf8(utf8);
    auto b = boundaries(valid, limit + 1);
    if (b.size() <= limit) return valid;
    size_t keep = count(ellipsis) >= limit ? 0 : limit - count(ellipsis);
    std::string out = keep ? valid.substr(0, b[keep - 1]) : std::string();
    return out.append(ellipsis);
}

std::string trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string join(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(between);
        out.append(parts[i]);
    }
    return out;
}

bool isNameChar(char32_t c) {
    if (c == '-' || c == '_') return true;
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::string newUuid() { return takeGString(g_uuid_string_random()); }

std::string takeGString(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace tarvish::Text
