#pragma once
// Updates is the self-update service. On Linux updates come from the package manager, so this
// copy never updates itself: enabled is false and every check says so. The update work keeps
// the rules (the minimum-version check) behind this interface. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"

namespace tarvish {

class Updates {
public:
    static Updates& shared();
    std::string currentBuild = "1";
    bool enabled = false;
    Published<bool> installing{false};
    bool installWhenReady = false;
    Published<std::optional<std::string>> readyVersion;
    std::function<void(const std::string&)> reportUpdate;

    void start() {}
    // The menu's interactive check; answers with the sentence the user sees.
    std::string checkNow() { return "Updates are off for this copy of Tarvish."; }
    void checkQuietly(bool) {}
    void restartToUpdate() {}
};

namespace UpdateRules {
// The broken update rules as sentences (empty when all hold).
std::vector<std::string> selfCheck();
}

}  // namespace tarvish
