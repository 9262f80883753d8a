#include "phone/TodoRun.hpp"

#include <algorithm>

#include "actions/ActionRecord.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "phone/PhoneContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

std::optional<TodoRun> TodoRun::plan(PhoneContext& context, const std::string& todoId) {
    auto todo = context.engine.todoAction(todoId);
    if (!todo) return std::nullopt;
    TodoRun run;
    run.session = todo->session;
    run.item = todo->item;
    const auto& bars = context.table.bars.get();
    auto bar = bars.find(todo->session);
    if (bar != bars.end() && bar->second.takeover) {
        const auto& items = bar->second.takeover->items;
        if (std::any_of(items.begin(), items.end(), [&](const BarItem& i) { return i.id == todo->item.id; }))
            run.takeover = bar->second.takeover;
    }
    if (run.item.actionType() != "runCommand") {
        run.kind = Kind::activate;
    } else if (run.takeover) {
        run.kind = Kind::runNow;
    } else {
        run.kind = Kind::execute;
        // A to-do run from the phone never opens a terminal window on the computer.
        run.action = ActionRecord::withoutNewTerminal(context.engine.resolve(run.item, {}).action);
    }
    return run;
}

void TodoRun::run(PhoneContext& context, const std::string& todoId) {
    auto run = plan(context, todoId);
    if (!run) return;
    auto controller = context.table.ui(run->session);
    if (!controller) return;
    switch (run->kind) {
    case Kind::activate:
        controller->activate(run->item, std::nullopt, run->takeover, false);
        break;
    case Kind::runNow:
        controller->runNow(run->item, *run->takeover);
        break;
    case Kind::execute:
        controller->execute(run->item, run->action, std::nullopt);
        break;
    }
}

}  // namespace tarvish
