#include "phone/PhoneTodos.hpp"

#include <chrono>

#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/Updates.hpp"
#include "phone/Delivery.hpp"
#include "phone/PhoneContext.hpp"
#include "platform/Defaults.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish::PhoneTodos {

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<JSONValue> updateTodo(const UpdateState& s) {
    if (!s.ready || s.ready->empty()) return std::nullopt;
    if (s.skipped == s.ready && s.skippedAt && s.now - *s.skippedAt < skipSeconds) return std::nullopt;
    return JSONValue::object(
        {{"id", JSONValue(updateId)},
         {"session", JSONValue("")},
         {"project", JSONValue("Your computer")},
         {"path", JSONValue("mac")},
         {"question", JSONValue("We need to update Tarvish")},
         {"cta", JSONValue("Update")},
         {"detail", JSONValue("Build " + *s.ready +
                              ". Tarvish restarts and your tabs come back. Anything Claude is doing right now stops.")},
         {"from", JSONValue("bar")},
         {"state", JSONValue(s.installing ? "running" : "waiting")},
         {"at", JSONValue(s.now * 1000.0)},
         {"action", JSONValue("updateApp")}});
}

UpdateState updateState(Defaults& defaults) {
    auto& updates = Updates::shared();
    UpdateState s;
    s.ready = updates.readyVersion.get();
    s.installing = updates.installing.get();
    if (auto v = defaults.get(skippedKey)) s.skipped = v->string();
    if (auto v = defaults.get(skippedAtKey)) s.skippedAt = v->number();
    s.now = secondsNow();
    return s;
}

ScriptList read(const std::string& answer) {
    ScriptList out;
    auto parsed = JSONValue::parse(answer);
    if (!parsed || !parsed->isObject()) return out;
    if (auto waiting = (*parsed)["waiting"]; waiting && waiting->arrayItems()) {
        const auto& items = *waiting->arrayItems();
        bool allObjects = true;
        for (const auto& item : items) allObjects = allObjects && item.isObject();
        if (allObjects) out.waiting = items;
    }
    if (auto history = (*parsed)["history"]) out.history = *history;
    return out;
}

std::optional<TodoItem> todoItem(const std::string& id, const std::optional<std::string>& session, PhoneContext& context) {
    if (session) {
        const auto& bars = context.table.bars.get();
        auto bar = bars.find(*session);
        if (bar != bars.end() && bar->second.takeover) {
            const auto& card = *bar->second.takeover;
            const bool matches = card.id == id || (!card.items.empty() && card.items.front().id == id);
            if (matches && !card.items.empty())
                return TodoItem{*session, card.items.front(), card.kind, static_cast<int>(card.items.size())};
        }
    }
    auto target = context.engine.todoAction(id);
    if (!target) return std::nullopt;
    return TodoItem{target->session, target->item, std::nullopt, 1};
}

JSONValue::Array delivered(const JSONValue::Array& todos, PhoneContext& context) {
    JSONValue::Array out;
    for (const auto& todo : todos) {
        if (todo.stringAt("action") == std::optional<std::string>("updateApp")) {
            out.push_back(todo.with("delivery", JSONValue::object({{"tap", JSONValue("run")}, {"unlock", JSONValue(true)}}))
                              .with("category", JSONValue("TODO_UPDATE")));
            continue;
        }
        auto id = todo.stringAt("id");
        auto found = id ? todoItem(*id, todo.stringAt("session"), context) : std::nullopt;
        if (!found) {
            out.push_back(todo);
            continue;
        }
        const auto d = Delivery::of(found->item, found->kind, found->choices, found->session, context);
        if (d.macOnly) continue;
        JSONValue record = todo.with("delivery", d.fields(false)).with("category", JSONValue(d.category()));
        if (d.copy) record = record.with("copy", JSONValue(*d.copy));
        out.push_back(std::move(record));
    }
    return out;
}

JSONValue todosMessage(PhoneContext& context, Defaults& defaults) {
    ScriptList list = read(context.engine.todos());
    JSONValue::Array all;
    if (auto update = updateTodo(updateState(defaults))) all.push_back(*update);
    all.insert(all.end(), list.waiting.begin(), list.waiting.end());
    return JSONValue::object({{"t", JSONValue("todos")},
                              {"waiting", JSONValue(delivered(all, context))},
                              {"history", list.history}});
}

JSONValue::Array waitingTodos(PhoneContext& context, Defaults& defaults) {
    ScriptList list = read(context.engine.todos());
    JSONValue::Array out;
    if (auto update = updateTodo(updateState(defaults))) out.push_back(update->with("from", JSONValue("claude")));
    for (auto& todo : delivered(list.waiting, context)) out.push_back(std::move(todo));
    return out;
}

}  // namespace tarvish::PhoneTodos
