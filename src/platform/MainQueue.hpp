#pragma once
// MainQueue runs functions on the GLib main thread: post() as soon as the loop is idle,
// after() once a delay has passed. Each function runs inside a try/catch that logs, so no
// exception crosses a GLib callback. after() returns a Timer; destroying or cancelling it
// stops the call (every timer has an owner that cancels it). A timer's function, with what it
// captured, is released once a one-shot ran or the timer is cancelled.
//
// Tests switch to a virtual clock with useVirtualClock(): after() then waits for advance(),
// and nothing touches GLib timeouts. post() still goes through the GLib default context;
// drain() runs everything posted so far.
#include <chrono>
#include <functional>
#include <memory>

namespace tarvish {

class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept;
    Timer& operator=(Timer&&) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();
    void cancel();
    bool active() const;

    struct State;
    explicit Timer(std::shared_ptr<State> s) : state_(std::move(s)) {}

private:
    std::shared_ptr<State> state_;
};

namespace MainQueue {

// Any thread: runs fn on the main thread.
void post(std::function<void()> fn);
// Main thread: runs fn once after the delay unless the returned Timer is cancelled or destroyed.
[[nodiscard]] Timer after(double seconds, std::function<void()> fn);
// Main thread: like after(), but repeats every `seconds` until cancelled.
[[nodiscard]] Timer every(double seconds, std::function<void()> fn);
// Fire-and-forget delay: nothing can cancel it, so fn should hold only weak references. Like
// every one-shot, fn and what it captured are destroyed once it ran.
void afterDetached(double seconds, std::function<void()> fn);

// Any thread: runs fn on the main thread and waits for it to finish; on the main thread it runs
// at once. false when fn did not run because the main loop has stopped (loopStopped()): a
// worker that waits for the main thread never outlives the application's loop.
bool runOnMain(const std::function<void()>& fn);
// Whether the calling thread is the main thread (the one that started the process).
bool onMainThread();
// The application's main loop has ended: waiting and later runOnMain() calls give up.
void loopStopped();

// Seconds since an arbitrary start; virtual when the virtual clock is on.
double now();

// Tests.
void useVirtualClock();
void useRealClock();
bool virtualClock();
void advance(double seconds);   // runs due virtual timers in order, and drains posts
void drain();                   // runs every pending post (and GLib idle work) on this thread
// Runs the GLib main context until pred() is true or the timeout passes; returns pred().
bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);

}  // namespace MainQueue
}  // namespace tarvish
