/*
 * Stores the main window's frame as one settings object and chooses the opening size. load() only
 * rejects unusable data; initial() judges whether the size is large enough to restore.
 */
#include "windows/WindowFrame.hpp"

#include <cmath>

#include "platform/Defaults.hpp"

namespace tarvish {
namespace {
constexpr const char* frameKey = "window.TarvishMain";
}

std::optional<WindowFrame> WindowFrame::load(const Defaults& defaults) {
    auto stored = defaults.get(frameKey);
    if (!stored || !stored->isObject()) return std::nullopt;
    auto w = stored->numberAt("width"), h = stored->numberAt("height");
    // Casting an infinite or NaN value to int is undefined, so such a frame counts as not stored.
    if (!w || !h || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
    WindowFrame f;
    f.width = static_cast<int>(*w);
    f.height = static_cast<int>(*h);
    f.maximized = stored->boolAt("maximized").value_or(false);
    f.fullScreen = stored->boolAt("fullScreen").value_or(false);
    return f;
}

void WindowFrame::save(Defaults& defaults) const {
    defaults.set(frameKey, JSONValue::object({{"width", width},
                                              {"height", height},
                                              {"maximized", maximized},
                                              {"fullScreen", fullScreen}}));
}

WindowFrame WindowFrame::initial(const std::optional<WindowFrame>& stored, std::optional<std::pair<int, int>> screen) {
    if (stored && stored->width >= minimumRestoredWidth && stored->height >= minimumRestoredHeight) return *stored;
    WindowFrame f;
    // A frame too small in either dimension loses its size but keeps its maximised and full-screen
    // state.
    if (stored) {
        f.maximized = stored->maximized;
        f.fullScreen = stored->fullScreen;
    }
    if (screen && screen->first > 0 && screen->second > 0) {
        // Fractions are cut off: a 1366 × 768 screen gives 1161 × 652.
        f.width = static_cast<int>(screen->first * screenShare);
        f.height = static_cast<int>(screen->second * screenShare);
    } else {
        f.width = defaultWidth;
        f.height = defaultHeight;
    }
    return f;
}

}  // namespace tarvish
