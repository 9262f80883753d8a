/*
 * Keeps one process-wide list of weak handler references, oldest first, which monitors join when
 * built and leave when destroyed. A key press is timed and announced, then offered from the back
 * of the list until a handler returns true.
 */
#include "platform/KeyMonitor.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {

using Handler = std::function<bool(unsigned)>;

std::vector<std::weak_ptr<Handler>>& installed() {
    static std::vector<std::weak_ptr<Handler>> list;
    return list;
}

double& lastKeyAt() {
    // Minus infinity makes the time since the last key infinite until the first press.
    static double at = -std::numeric_limits<double>::infinity();
    return at;
}

}  // namespace

double KeyMonitor::lastKey() { return lastKeyAt(); }

sigc::signal<void()>& KeyMonitor::typed() {
    static sigc::signal<void()> signal;
    return signal;
}

KeyMonitor::KeyMonitor(std::function<bool(unsigned)> handler)
    : handler_(std::make_shared<Handler>(std::move(handler))) {
    installed().push_back(handler_);
}

KeyMonitor::~KeyMonitor() {
    auto& list = installed();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::weak_ptr<Handler>& h) { return h.expired() || h.lock() == handler_; }),
               list.end());
}

void KeyMonitor::note() {
    lastKeyAt() = MainQueue::now();
    typed().emit();
}

bool KeyMonitor::dispatch(unsigned keyval) {
    note();
    // Strong copies first: a handler may remove its own monitor (or another) while it runs.
    std::vector<std::shared_ptr<Handler>> live;
    const auto& list = installed();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto h = it->lock()) live.push_back(std::move(h));
    for (const auto& h : live) {
        // The list is read live, so a monitor destroyed by an earlier handler is skipped: with A
        // then B installed, B runs first and may remove A. One added meanwhile waits for the next
        // key.
        const bool stillInstalled = std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.lock() == h; });
        if (stillInstalled && *h && (*h)(keyval)) return true;
    }
    return false;
}

}  // namespace tarvish
