#pragma once
// Clipboard puts text or a PNG picture on the desktop's clipboard. The clipboard belongs to the
// display, so the application installs a sink for it when it has one (views/DisplayClipboard);
// without a sink (no display, headless runs) every call fails with a sentence. Main thread.
#include <functional>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish::Clipboard {

struct Sink {
    std::function<void(const std::string& text)> setText;
    std::function<void(const std::string& pngBytes)> setPng;
};

// Replaces the sink (an empty Sink removes it).
void install(Sink sink);

Status setText(const std::string& text);
Status setPng(const std::string& pngBytes);

}  // namespace tarvish::Clipboard
