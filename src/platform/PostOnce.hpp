#pragma once
// PostOnce merges many requests for one piece of work into a single call on a later turn of the
// main loop: request() as often as a burst of changes asks, the work runs once. A request made
// while the work runs schedules one more call. The work never runs after its PostOnce (held by
// the owner whose work it is) was destroyed, so the work may use its owner freely. Main thread.
#include <functional>
#include <memory>

namespace tarvish {

class PostOnce {
public:
    enum class When {
        soon,         // the next turn of the main loop (MainQueue::post)
        beforeFrame,  // after the events already waiting, still before the next frame is drawn
    };

    explicit PostOnce(std::function<void()> work, When when = When::soon);
    ~PostOnce();
    PostOnce(const PostOnce&) = delete;
    PostOnce& operator=(const PostOnce&) = delete;

    // Schedules the work unless a call is already waiting.
    void request();
    // A call is waiting.
    bool pending() const;

private:
    struct State {
        std::function<void()> work;
        bool pending = false;
    };
    static void fire(const std::weak_ptr<State>& weak);

    std::shared_ptr<State> state_;
    When when_;
};

}  // namespace tarvish
