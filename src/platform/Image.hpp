#pragma once
// Image answers whether some bytes are a picture that the desktop can draw (JPEG, PNG and
// the other formats gdk-pixbuf loads), without a display. Any thread.
#include <string_view>

namespace tarvish::Image {

bool decodes(std::string_view bytes);

}  // namespace tarvish::Image
