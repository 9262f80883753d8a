#include "platform/MainQueue.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <thread>

#include "platform/Guarded.hpp"

namespace tarvish {

struct Timer::State {
    std::function<void()> fn;
    double interval = 0;      // > 0 for repeating timers
    guint source = 0;         // GLib source id (real clock)
    bool cancelled = false;
    bool fired = false;       // one-shot that already ran
};

namespace {

void runGuarded(const std::function<void()>& fn) { guarded("main-queue task", fn); }

// Static initialisation runs on the thread that starts the process.
const std::thread::id gMainThread = std::this_thread::get_id();
std::atomic<bool> gLoopStopped{false};

bool gVirtual = false;
double gVirtualNow = 0;
std::multimap<double, std::shared_ptr<Timer::State>> gVirtualTimers;

gboolean onIdle(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    runGuarded(*fn);
    delete fn;
    return G_SOURCE_REMOVE;
}

// The data of a GLib timeout. A Timer's state is owned by its Timer (the tick only watches it);
// a detached one-shot has no Timer, so its tick owns the state until GLib drops the source.
struct RealTick {
    std::weak_ptr<Timer::State> state;
    std::shared_ptr<Timer::State> owned;
};

gboolean onTimeout(gpointer data) {
    auto* tick = static_cast<RealTick*>(data);
    auto s = tick->state.lock();
    if (!s || s->cancelled) return G_SOURCE_REMOVE;
    bool repeat = s->interval > 0;
    if (!repeat) {
        s->fired = true;
        s->source = 0;
    }
    // Taken out of a one-shot: what it captured goes once it ran, even while its Timer is kept.
    // A copy of a repeating one, since the function may cancel its own timer.
    auto fn = repeat ? s->fn : std::exchange(s->fn, nullptr);
    runGuarded(fn);
    return repeat && !s->cancelled ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freeTick(gpointer data) { delete static_cast<RealTick*>(data); }

std::shared_ptr<Timer::State> schedule(double seconds, double interval, std::function<void()> fn,
                                       bool detached = false) {
    auto s = std::make_shared<Timer::State>();
    s->fn = std::move(fn);
    s->interval = interval;
    if (seconds < 0) seconds = 0;
    if (gVirtual) {
        gVirtualTimers.emplace(gVirtualNow + seconds, s);
    } else {
        auto ms = static_cast<guint>(seconds * 1000.0 + 0.5);
        s->source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimeout,
                                       new RealTick{s, detached ? s : nullptr}, freeTick);
    }
    return s;
}

}  // namespace

Timer::Timer(Timer&& o) noexcept : state_(std::move(o.state_)) {}
Timer& Timer::operator=(Timer&& o) noexcept {
    if (this != &o) {
        cancel();
        state_ = std::move(o.state_);
    }
    return *this;
}
Timer::~Timer() { cancel(); }

void Timer::cancel() {
    if (!state_) return;
    state_->cancelled = true;
    // What the function captured goes now, not when the virtual clock passes its time; a
    // function that cancels its own timer runs from a copy, so this is safe inside it too.
    state_->fn = nullptr;
    if (state_->source) {
        g_source_remove(state_->source);
        state_->source = 0;
    }
    state_.reset();
}

bool Timer::active() const { return state_ && !state_->cancelled && !state_->fired; }

namespace MainQueue {

void post(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, onIdle, new std::function<void()>(std::move(fn)), nullptr);
}

Timer after(double seconds, std::function<void()> fn) { return Timer(schedule(seconds, 0, std::move(fn))); }

Timer every(double seconds, std::function<void()> fn) {
    return Timer(schedule(seconds, seconds > 0 ? seconds : 0.001, std::move(fn)));
}

// No Timer: the virtual clock's queue or the GLib source holds the state until it fired.
void afterDetached(double seconds, std::function<void()> fn) { schedule(seconds, 0, std::move(fn), true); }

bool onMainThread() { return std::this_thread::get_id() == gMainThread; }

void loopStopped() { gLoopStopped = true; }

bool runOnMain(const std::function<void()>& fn) {
    if (onMainThread()) {
        runGuarded(fn);
        return true;
    }
    struct Hop {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    if (gLoopStopped) return false;
    auto hop = std::make_shared<Hop>();
    post([hop, fn] {
        runGuarded(fn);
        std::lock_guard lock(hop->mutex);
        hop->done = true;
        hop->finished.notify_all();
    });
    // The stop flag is looked at between short waits, so a worker learns of it soon.
    constexpr auto slice = std::chrono::milliseconds(50);
    std::unique_lock lock(hop->mutex);
    while (!hop->done) {
        if (gLoopStopped) return false;
        hop->finished.wait_for(lock, slice);
    }
    return true;
}

double now() {
    if (gVirtual) return gVirtualNow;
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

void useVirtualClock() {
    gVirtual = true;
    gVirtualNow = 1000.0;
    gVirtualTimers.clear();
}

void useRealClock() {
    gVirtual = false;
    gVirtualTimers.clear();
}

bool virtualClock() { return gVirtual; }

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void advance(double seconds) {
    double end = gVirtualNow + seconds;
    drain();
    while (!gVirtualTimers.empty() && gVirtualTimers.begin()->first <= end) {
        auto it = gVirtualTimers.begin();
        double when = it->first;
        auto s = it->second;
        gVirtualTimers.erase(it);
        if (s->cancelled) continue;
        gVirtualNow = when;
        const bool repeat = s->interval > 0;
        if (repeat) {
            gVirtualTimers.emplace(when + s->interval, s);
        } else {
            s->fired = true;
        }
        auto fn = repeat ? s->fn : std::exchange(s->fn, nullptr);
        runGuarded(fn);
        drain();
    }
    gVirtualNow = end;
    drain();
}

bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
    while (!pred()) {
        if (g_get_monotonic_time() >= deadline) return pred();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

}  // namespace MainQueue
}  // namespace tarvish
