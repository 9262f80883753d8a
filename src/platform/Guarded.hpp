#pragma once
// Calls across a C boundary (a GLib, GTK, libsoup, libsecret, libportal or JavaScriptCore
// callback, a worker thread's loop): no C++ exception may unwind into C frames. guarded() runs
// the call and logs what it threw ("Tarvish: <what> failed: <reason>") instead. Any thread.
#include <exception>
#include <string_view>
#include <utility>

namespace tarvish {

// The log line of a guarded call that threw; e is null for an exception of another kind.
void logGuardedFailure(std::string_view what, const std::exception* e) noexcept;

// Runs fn(); an exception is logged under `what` and goes no further.
template <typename Fn>
void guarded(std::string_view what, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        logGuardedFailure(what, &e);
    } catch (...) {
        logGuardedFailure(what, nullptr);
    }
}

// fn()'s answer, or `fallback` when it threw (logged under `what`).
template <typename T, typename Fn>
T guarded(std::string_view what, T fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        logGuardedFailure(what, &e);
    } catch (...) {
        logGuardedFailure(what, nullptr);
    }
    return fallback;
}

}  // namespace tarvish
