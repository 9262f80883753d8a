#include "platform/FirstWindow.hpp"

#include <utility>
#include <vector>

#include "platform/Guarded.hpp"

namespace tarvish::FirstWindow {
namespace {

struct Gate {
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

Gate& gate() {
    static Gate g;
    return g;
}

}  // namespace

void hold() { gate().held = true; }

void shown() {
    Gate& g = gate();
    if (!g.held) return;
    g.held = false;
    // Taken out first: work that hands in more work while it runs gets it run at once.
    auto waiting = std::move(g.waiting);
    g.waiting.clear();
    for (auto& work : waiting) guarded("start-up work after the first window", work);
}

void afterShown(std::function<void()> work) {
    Gate& g = gate();
    if (g.held) g.waiting.push_back(std::move(work));
    else work();
}

bool holding() { return gate().held; }

void reset() {
    gate().held = false;
    gate().waiting.clear();
}

}  // namespace tarvish::FirstWindow
