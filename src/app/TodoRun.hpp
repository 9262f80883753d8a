#pragma once
// TodoRun decides how a to-do run from the phone is carried out on the computer: as a click on
// its session's bar, at once in the takeover it belongs to, or as a command run in the
// background (never in a new terminal window). AppState::runTodo hands the decision to the
// session's bar controller. Main thread.
#include <optional>
#include <string>

#include "core/BarItem.hpp"
#include "core/Takeover.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class AppState;

struct TodoRun {
    enum class Kind { activate, runNow, execute };
    Kind kind = Kind::activate;
    std::string session;
    BarItem item;
    std::optional<Takeover> takeover;  // activate, runNow
    JSONValue action;                  // execute: the resolved action

    // None when the script knows no such to-do.
    static std::optional<TodoRun> plan(AppState& app, const std::string& todoId);
};

}  // namespace tarvish
