// To-dos run from the phone (phone/TodoRun carries them out), and buttons Claude suggests:
// their paths made absolute against the folder they were proposed in.
#include "app/AppPhoneContext.hpp"
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "phone/TodoRun.hpp"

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

void AppState::runTodo(const std::string& todoId) { TodoRun::run(*appPhoneContext(shared_from_this()), todoId); }

std::string AppState::suggestion(const JSONValue& button, const std::optional<std::string>& cwd,
                                 const std::string& sessionId) {
    const JSONValue prepared = cwd && cwd->rfind("/", 0) == 0 ? anchored(button, *cwd) : button;
    return scriptText(engine().suggest(sessionId, prepared.json()));
}

}  // namespace tarvish
