#pragma once
// Chooser asks the user how Tarvish should serve a Claude Code chat from an outside terminal:
// "Split screen" (the chat stays in the terminal with Tarvish's bar beside it) or "Move into
// Tarvish". Each question gets exactly one answer: "split", "app", or "cancel" when its window
// was closed or a newer question replaced it. The window belongs to the window layer
// (showWindow); without one the question is answered "cancel" at once. Main thread.
#include <functional>
#include <memory>
#include <string>

namespace tarvish {

class Chooser {
public:
    static Chooser& shared();

    // The chooser's window as the window layer shows it: `choose` takes the user's answer,
    // `closed` tells that the user closed the window.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void close() = 0;
    };
    struct Actions {
        std::function<void(const std::string&)> choose;
        std::function<void()> closed;
    };
    static inline std::function<std::unique_ptr<Window>(Actions)> showWindow;

    // reply later gets "split", "app" or "cancel"; an earlier open question is answered "cancel".
    void ask(std::function<void(std::string)> reply);
    // Delivers the answer to the open question and closes its window; nothing when none is open.
    void finish(const std::string& answer);
    bool asking() const { return static_cast<bool>(open_); }

private:
    std::function<void(std::string)> open_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace tarvish
