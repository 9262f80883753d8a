#pragma once
// LogFollowCheck runs the log-follow rule checks of the --check-log-follow mode and prints its
// own report. The chat work fills it in; until then it reports that the check is missing.
#include <optional>
#include <string>

namespace tarvish::LogFollowCheck {

// True when all rules hold.
bool run(const std::optional<std::string>& sample);

}  // namespace tarvish::LogFollowCheck
