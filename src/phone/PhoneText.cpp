#include "phone/PhoneText.hpp"

#include <cstdint>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarvish::PhoneText {

std::string norm(std::string_view text) {
    std::string out;
    bool gap = false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

namespace {

// The byte length of the first `limit` characters (all of them when fewer), and their count.
std::pair<size_t, size_t> measure(std::string_view text, size_t limit) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    size_t n = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const bool joins = c >= 0 && n > 0 &&
                           (u_getCombiningClass(c) > 0 || u_charType(c) == U_NON_SPACING_MARK ||
                            u_charType(c) == U_ENCLOSING_MARK || u_charType(c) == U_COMBINING_SPACING_MARK ||
                            c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF));
        if (!joins) {
            if (n == limit) return {static_cast<size_t>(start), n};
            ++n;
        }
    }
    return {text.size(), n};
}

}  // namespace

size_t characters(std::string_view text) { return measure(text, SIZE_MAX).second; }

std::string prefix(std::string_view text, size_t count) { return std::string(text.substr(0, measure(text, count).first)); }

}  // namespace tarvish::PhoneText
