#pragma once
// The action runner's families that have files of their own; only Actions*.cpp include this.
#include <optional>
#include <string>

#include "actions/Actions.hpp"

namespace tarvish::Actions::Parts {

// Runs a "runCommand" action (ActionsCommand.cpp).
void runCommand(const ActionRecord& action, const std::optional<BarItem>& item, ActionHost& host, Done done);
// Saves the open card's value for an "envValue" action (ActionsEnv.cpp).
void setEnv(const ActionRecord& action, ActionHost& host, Done done);

// Success with a message, or with none.
inline Outcome success(std::optional<std::string> message = std::nullopt) { return Outcome(std::move(message)); }

}  // namespace tarvish::Actions::Parts
