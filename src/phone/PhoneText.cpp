#include "phone/PhoneText.hpp"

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

}  // namespace tarvish::PhoneText
