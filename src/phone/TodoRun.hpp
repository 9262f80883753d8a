#pragma once
// TodoRun decides how a to-do run from the phone is carried out on the computer: as a click on
// its session's bar, at once in the takeover it belongs to, or as a command run in the
// background (never in a new terminal window); run() hands the decision to the session's bar
// controller. Main thread.
#include <optional>
#include <string>

#include "core/BarItem.hpp"
#include "core/Takeover.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

struct PhoneContext;

struct TodoRun {
    enum class Kind { activate, runNow, execute };
    Kind kind = Kind::activate;
    std::string session;
    BarItem item;
    std::optional<Takeover> takeover;  // activate, runNow
    JSONValue action;                  // execute: the resolved action

    // None when the script knows no such to-do.
    static std::optional<TodoRun> plan(PhoneContext& context, const std::string& todoId);
    // Runs the to-do through its session's bar, as a click there would; nothing when the script
    // knows no such to-do or its session has no bar controller.
    static void run(PhoneContext& context, const std::string& todoId);
};

}  // namespace tarvish
