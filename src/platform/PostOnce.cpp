#include "platform/PostOnce.hpp"

#include <glib.h>

#include "platform/Guarded.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

PostOnce::PostOnce(std::function<void()> work, When when)
    : state_(std::make_shared<State>(State{std::move(work), false})), when_(when) {}

// The waiting call finds no state and does nothing. A call that is running keeps its state (and
// the work) alive until it returns, even when the work destroyed its owner.
PostOnce::~PostOnce() = default;

void PostOnce::fire(const std::weak_ptr<State>& weak) {
    auto state = weak.lock();
    if (!state || !state->pending) return;
    // Cleared first: a request from inside the work schedules a new call.
    state->pending = false;
    state->work();
}

void PostOnce::request() {
    if (state_->pending) return;
    state_->pending = true;
    std::weak_ptr<State> weak = state_;
    if (when_ == When::soon) {
        MainQueue::post([weak] { fire(weak); });
        return;
    }
    // A high idle runs after pending input and timers but before the frame clock's layout and
    // paint, so a burst of changes is drawn once, in the next frame.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            guarded("a merged main-loop call", [data] { fire(*static_cast<std::weak_ptr<State>*>(data)); });
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(std::move(weak)), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

bool PostOnce::pending() const { return state_->pending; }

}  // namespace tarvish
