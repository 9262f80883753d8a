/*
 * Holds the shared text size, read from the settings at construction and written back when it
 * changes, and turns hexadecimal colour text into channel fractions from 0 to 1.
 */
#include "platform/TextSize.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/Defaults.hpp"

namespace tarvish {

namespace {
constexpr const char* textSizeKey = "textSize";
}

TextSize& TextSize::shared() {
    static TextSize* t = new TextSize(Defaults::shared());
    return *t;
}

TextSize::TextSize(Defaults& defaults) : defaults_(defaults) {
    double stored = defaults_.getDouble(textSizeKey, 0);
    // The fallback 0 lies below the minimum, so a missing or out-of-range setting leaves points at
    // 13.
    if (stored >= minimum && stored <= maximum) points.set(stored);
}

void TextSize::set(double value) {
    double clamped = std::clamp(value, minimum, maximum);
    if (points.set(clamped)) defaults_.set(textSizeKey, clamped);
}

HexColor HexColor::parse(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t n = 0;
    bool valid = !text.empty();
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Tested before the shift, which would push the top bits out: sixteen significant digits
        // fit, a seventeenth makes the whole text 0, black.
        if (d < 0 || n > (UINT64_MAX >> 4)) {
            valid = false;
            break;
        }
        n = (n << 4) | static_cast<std::uint64_t>(d);
    }
    if (!valid || (negative && n != 0)) n = 0;
    HexColor c;
    // For "#202020" each channel is 0x20 = 32, and 32 / 255 is about 0.125.
    c.red = static_cast<double>((n >> 16) & 0xFF) / 255.0;
    c.green = static_cast<double>((n >> 8) & 0xFF) / 255.0;
    c.blue = static_cast<double>(n & 0xFF) / 255.0;
    return c;
}

}  // namespace tarvish
