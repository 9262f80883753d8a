#include "platform/MainQueue.hpp"

#include <glib.h>

#include <exception>
#include <map>
#include <string>

#include "platform/Log.hpp"

namespace tarvish {

struct Timer::State {
    std::function<void()> fn;
    double interval = 0;      // > 0 for repeating timers
    guint source = 0;         // GLib source id (real clock)
    bool cancelled = false;
    bool fired = false;       // one-shot that already ran
};

namespace {

void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        systemLog(std::string("Tarvish: main-queue task failed: ") + e.what());
    } catch (...) {
        systemLog("Tarvish: main-queue task failed with an unknown exception");
    }
}

bool gVirtual = false;
double gVirtualNow = 0;
std::multimap<double, std::shared_ptr<Timer::State>> gVirtualTimers;

gboolean onIdle(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    runGuarded(*fn);
    delete fn;
    return G_SOURCE_REMOVE;
}

struct RealTick {
    std::weak_ptr<Timer::State> state;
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
    auto fn = s->fn;  // the function may cancel its own timer
    runGuarded(fn);
    return repeat && !s->cancelled ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freeTick(gpointer data) { delete static_cast<RealTick*>(data); }

Timer schedule(double seconds, double interval, std::function<void()> fn) {
    auto s = std::make_shared<Timer::State>();
    s->fn = std::move(fn);
    s->interval = interval;
    if (seconds < 0) seconds = 0;
    if (gVirtual) {
        gVirtualTimers.emplace(gVirtualNow + seconds, s);
    } else {
        auto ms = static_cast<guint>(seconds * 1000.0 + 0.5);
        s->source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimeout, new RealTick{s}, freeTick);
    }
    return Timer(s);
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

Timer after(double seconds, std::function<void()> fn) { return schedule(seconds, 0, std::move(fn)); }

Timer every(double seconds, std::function<void()> fn) {
    return schedule(seconds, seconds > 0 ? seconds : 0.001, std::move(fn));
}

void afterDetached(double seconds, std::function<void()> fn) {
    auto holder = std::make_shared<Timer>();
    *holder = schedule(seconds, 0, [holder, fn = std::move(fn)]() mutable {
        auto keep = holder;  // released when the state is dropped below
        fn();
    });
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
        if (s->interval > 0) {
            gVirtualTimers.emplace(when + s->interval, s);
        } else {
            s->fired = true;
        }
        auto fn = s->fn;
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
