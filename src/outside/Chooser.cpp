#include "outside/Chooser.hpp"

#include "platform/MainQueue.hpp"

namespace tarvish {

Chooser& Chooser::shared() {
    static Chooser chooser;
    return chooser;
}

void Chooser::ask(std::function<void(std::string)> reply) {
    finish("cancel");
    open_ = std::move(reply);
    if (!showWindow) return finish("cancel");
    // The window's actions reach only the question they were made for.
    const int asked = ++*generation_;
    std::weak_ptr<int> generation = generation_;
    auto current = [generation, asked] {
        auto g = generation.lock();
        return g && *g == asked;
    };
    window_ = showWindow(Actions{
        [current](const std::string& answer) {
            if (current()) Chooser::shared().finish(answer);
        },
        [current] {
            MainQueue::post([current] {
                if (current()) Chooser::shared().finish("cancel");
            });
        },
    });
}

void Chooser::finish(const std::string& answer) {
    if (!open_) return;
    auto reply = std::move(open_);
    open_ = nullptr;
    ++*generation_;
    if (std::shared_ptr<Window> window = std::move(window_)) {
        window->close();
        // The answer may come from one of the window's own buttons: it is freed after that
        // button's handler has returned.
        MainQueue::post([window] {});
    }
    reply(answer);
}

}  // namespace tarvish
