#pragma once
// The application's fixed colours are written as hexadecimal text ("#202020"); these turn them
// into GTK colours and CSS through HexColor's one reading rule. Main thread (GTK).
#include <gdk/gdk.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/TextSize.hpp"

namespace tarvish {

inline GdkRGBA rgba(std::string_view hex) {
    HexColor c = HexColor::parse(hex);
    return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                   static_cast<float>(c.alpha)};
}

// The colour as CSS "#rrggbb", after HexColor's reading (so "garbage" becomes black).
inline std::string css(std::string_view hex) {
    HexColor c = HexColor::parse(hex);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
                  static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
    return buf;
}

}  // namespace tarvish
