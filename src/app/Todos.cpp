// To-dos run from the phone, and buttons Claude suggests.
#include <algorithm>

#include "actions/ActionRecord.hpp"
#include "app/AppState.hpp"
#include "app/TodoRun.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

namespace {

bool isAbsolute(const std::string& path) {
    return path.rfind("/", 0) == 0 || path.rfind("~", 0) == 0 || path.rfind("https://", 0) == 0;
}

std::string joinPath(const std::string& folder, const std::string& component) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return (base == "/" ? base : base + "/") + component;
}

// The button with its paths made absolute against the folder it was proposed in.
JSONValue anchored(const JSONValue& button, const std::string& folder) {
    auto type = button.stringAt("type");
    if (!type) return button;
    if (*type == "runCommand") {
        std::string cwd = button.stringAt("cwd").value_or(".");
        return button.with("cwd", isAbsolute(cwd) ? cwd : joinPath(folder, cwd));
    }
    if (*type == "openFile" || *type == "revealInFinder" || *type == "viewArtifact") {
        auto path = button.stringAt("path");
        return path && !isAbsolute(*path) ? button.with("path", joinPath(folder, *path)) : button;
    }
    if (*type == "envValue") {
        auto destination = button["destination"];
        if (!destination || !destination->isObject() || destination->stringAt("kind") != std::optional<std::string>("dotenv"))
            return button;
        auto file = destination->stringAt("file");
        if (!file || isAbsolute(*file)) return button;
        return button.with("destination", destination->with("file", joinPath(folder, *file)));
    }
    return button;
}

}  // namespace

std::optional<TodoRun> TodoRun::plan(AppState& app, const std::string& todoId) {
    auto todo = app.engine().todoAction(todoId);
    if (!todo) return std::nullopt;
    TodoRun run;
    run.session = todo->session;
    run.item = todo->item;
    auto bar = app.bars.get().find(todo->session);
    if (bar != app.bars.get().end() && bar->second.takeover) {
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
        run.action = ActionRecord::withoutNewTerminal(app.engine().resolve(run.item, {}).action);
    }
    return run;
}

void AppState::runTodo(const std::string& todoId) {
    auto run = TodoRun::plan(*this, todoId);
    if (!run) return;
    auto controller = ui(run->session);
    if (!controller) return;
    switch (run->kind) {
    case TodoRun::Kind::activate:
        controller->activate(run->item, std::nullopt, run->takeover, false);
        break;
    case TodoRun::Kind::runNow:
        controller->runNow(run->item, *run->takeover);
        break;
    case TodoRun::Kind::execute:
        controller->execute(run->item, run->action, std::nullopt);
        break;
    }
}

std::string AppState::suggestion(const JSONValue& button, const std::optional<std::string>& cwd,
                                 const std::string& sessionId) {
    const JSONValue prepared = cwd && cwd->rfind("/", 0) == 0 ? anchored(button, *cwd) : button;
    return scriptText(engine().suggest(sessionId, prepared.json()));
}

}  // namespace tarvish
