#pragma once
// WindowFrame keeps the main window's size, maximised and full-screen state across runs, in the
// settings under "window.TarvishMain", and decides the size a new main window opens at: the
// remembered one when it is at least 700 × 450, else 85 % of the screen. (Linux desktops place
// windows themselves, so only the size is kept, not the position.) Main thread.
#include <optional>
#include <utility>

namespace tarvish {

class Defaults;

struct WindowFrame {
    int width = 0, height = 0;
    bool maximized = false;
    bool fullScreen = false;
    bool operator==(const WindowFrame&) const = default;

    static constexpr int minimumRestoredWidth = 700;
    static constexpr int minimumRestoredHeight = 450;
    static constexpr double screenShare = 0.85;
    static constexpr int defaultWidth = 1100, defaultHeight = 720;

    static std::optional<WindowFrame> load(const Defaults& defaults);
    void save(Defaults& defaults) const;

    // The frame a new window opens with, given the remembered one and the screen's size
    // (none when unknown: the default size).
    static WindowFrame initial(const std::optional<WindowFrame>& stored, std::optional<std::pair<int, int>> screen);
};

}  // namespace tarvish
