#pragma once
// TextSize is the one text size, in points, that terminals and the views around them follow.
// Kept in the settings under "textSize"; always within 9…28, default 13. Main thread.
#include <string_view>

#include "platform/Published.hpp"

namespace tarvish {

class Defaults;

class TextSize {
public:
    static constexpr double minimum = 9;
    static constexpr double maximum = 28;
    static constexpr double standard = 13;
    static constexpr double step = 1;

    static TextSize& shared();
    explicit TextSize(Defaults& defaults);

    Published<double> points{standard};
    // Clamps into 9…28; an unchanged value publishes nothing; a new one is stored.
    void set(double value);

private:
    Defaults& defaults_;
};

// An opaque sRGB colour written as hexadecimal text ("#202020"): blanks and tabs trimmed,
// one "#" dropped, the rest read as an unsigned 64-bit number (0 when it does not parse);
// red is bits 16-23, green 8-15, blue 0-7. Short forms are not expanded.
struct HexColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    static HexColor parse(std::string_view text);
    bool operator==(const HexColor&) const = default;
};

}  // namespace tarvish
