#pragma once
// Waiting in tests for something another thread or process brings about: polls `done` until it
// holds or the (generous) time is up, so a busy machine only makes the wait longer.
#include <chrono>
#include <functional>
#include <thread>

namespace tarvish::test {

inline bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tarvish::test
