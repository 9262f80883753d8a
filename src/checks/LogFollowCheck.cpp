#include "checks/LogFollowCheck.hpp"

#include <cstdio>

namespace tarvish::LogFollowCheck {

bool run(const std::optional<std::string>&) {
    std::puts("The log-follow check is not built yet.");
    return false;  // a missing check never passes
}

}  // namespace tarvish::LogFollowCheck
