#pragma once
// PhoneTodos turns the core script's list of what waits on the user into the phone's to-dos:
// the update of this computer's Tarvish first when one is ready (and not skipped within a day),
// each to-do with how the phone may act on it (its delivery, notification category and copy
// text), and the ones only the computer can handle left out.
// Built afresh at each call. Main thread.
#include <optional>
#include <string>

#include "core/BarItem.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class Defaults;
struct PhoneContext;

namespace PhoneTodos {

// The id of the update to-do.
inline constexpr const char* updateId = "mac/update";
// A skipped update stays away this long for the version skipped.
inline constexpr double skipSeconds = 86400;
// The defaults keys the dispatcher writes when the phone skips the update.
inline constexpr const char* skippedKey = "updateTodoSkipped";
inline constexpr const char* skippedAtKey = "updateTodoSkippedAt";  // seconds since 1970

// What the update to-do is made from.
struct UpdateState {
    std::optional<std::string> ready;       // the version waiting to be installed
    bool installing = false;
    std::optional<std::string> skipped;     // the version the phone skipped
    std::optional<double> skippedAt;        // when, in seconds since 1970
    double now = 0;                         // seconds since 1970
};
std::optional<JSONValue> updateTodo(const UpdateState& state);
// The state as the application has it now.
UpdateState updateState(Defaults& defaults);

// The core script's answer read: its "waiting" list of objects (else empty) and its "history".
struct ScriptList {
    JSONValue::Array waiting;
    JSONValue history{JSONValue::Array{}};
};
ScriptList read(const std::string& answer);

// The bar item behind a to-do: its session, the item, the card's kind and its number of items.
struct TodoItem {
    std::string session;
    BarItem item;
    std::optional<std::string> kind;
    int choices = 1;
};
// The current card of the session whose id or first item's id is the to-do's, else the core
// script's answer (no kind, one choice); none when neither knows it.
std::optional<TodoItem> todoItem(const std::string& id, const std::optional<std::string>& session, PhoneContext& context);

// The to-dos with deliveries attached, the computer-only ones removed, order kept.
JSONValue::Array delivered(const JSONValue::Array& todos, PhoneContext& context);
// The "todos" message.
JSONValue todosMessage(PhoneContext& context, Defaults& defaults);
// The live card's list: the update to-do (from "claude", no delivery), then the delivered ones.
JSONValue::Array waitingTodos(PhoneContext& context, Defaults& defaults);

}  // namespace PhoneTodos
}  // namespace tarvish
