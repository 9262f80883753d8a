/*
 * Passes text and PNG bytes to the one process-wide sink that install() replaces; each callback is
 * tested on its own, so a sink holding only setText still fails setPng.
 */
#include "platform/Clipboard.hpp"

namespace tarvish::Clipboard {
namespace {

Sink& current() {
    static Sink sink;
    return sink;
}

constexpr const char* noClipboard = "There's no clipboard to copy to.";

}  // namespace

void install(Sink sink) { current() = std::move(sink); }

Status setText(const std::string& text) {
    if (!current().setText) return TarvishError(noClipboard);
    current().setText(text);
    return okStatus();
}

Status setPng(const std::string& pngBytes) {
    if (!current().setPng) return TarvishError(noClipboard);
    current().setPng(pngBytes);
    return okStatus();
}

}  // namespace tarvish::Clipboard
