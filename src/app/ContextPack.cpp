// The context pack: the facts about the user's working world (known projects and what their key
// files say, installed and signed-in tools, the actions the bar can offer) gathered into one
// JSON object for the core script's buildContext, which writes the text. The files are read on
// Background; the script is called on the main thread.
#include <glib.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "core/ToolDetection.hpp"
#include "platform/Privacy.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"

namespace tarvish {

namespace {

constexpr std::size_t maxPackProjects = 15;
constexpr std::size_t historyLinesScanned = 5000;
constexpr std::size_t largeFileBytes = 64000;

bool validText(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// A context file as the pack shows it: its text, or true for a folder, a large file or one
// that cannot be read as text; none when it is missing. The file is the project's to shape: a
// link is followed only to a place inside the project that may be looked at, and a FIFO or
// device there is never opened.
std::optional<JSONValue> contextFile(const std::string& path, const std::string& realProject,
                                     const std::function<bool(const std::string&)>& mayLook) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? std::nullopt : std::optional(JSONValue(true));
    if (S_ISDIR(st.st_mode)) return JSONValue(true);
    const std::string real = Privacy::resolve(path);
    if (!Privacy::inside(real, realProject) || !mayLook(real)) return JSONValue(true);
    auto file = SafeFile::read(real, largeFileBytes - 1, SafeFile::Links::refuse);
    if (!file.ok() || !validText(file.bytes)) return JSONValue(true);
    return JSONValue(std::move(file.bytes));
}

}  // namespace

std::vector<std::string> AppState::historyProjects(const std::string& history) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < history.size()) {
        std::size_t end = history.find('\n', start);
        if (end == std::string::npos) end = history.size();
        if (end > start) lines.push_back(history.substr(start, end - start));
        start = end + 1;
    }
    std::size_t first = lines.size() > historyLinesScanned ? lines.size() - historyLinesScanned : 0;
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (std::size_t i = first; i < lines.size(); ++i) {
        auto value = JSONValue::parse(lines[i]);
        if (!value || !value->isObject()) continue;
        if (auto project = value->stringAt("project"); project && seen.insert(*project).second) out.push_back(*project);
    }
    return out;
}

JSONValue AppState::contextClis() const {
    JSONValue::Array clis;
    const auto& detected = toolDetection().detected.get();
    const auto& status = toolStatus.get();
    for (const auto& tool : tools.get()) {
        if (tool.requirements.empty()) continue;
        auto cli = tool.requirements.front().stringAt("cli");
        if (!cli) continue;
        auto st = status.find(tool.id);
        std::optional<ToolStatus::Kind> kind;
        if (st != status.end()) kind = st->second.kind;
        bool installed = detected.count(tool.id) || kind == ToolStatus::Kind::needsAuth || kind == ToolStatus::Kind::ready;
        JSONValue::Object entry{{"cli", *cli}, {"installed", installed}};
        if (kind == ToolStatus::Kind::ready) entry["authed"] = true;
        if (kind == ToolStatus::Kind::missing || kind == ToolStatus::Kind::needsAuth) entry["authed"] = false;
        clis.emplace_back(std::move(entry));
    }
    return JSONValue(std::move(clis));
}

void AppState::buildContextPack(std::function<void(std::string)> done) {
    // Everything the background part needs, copied on the main thread.
    struct Inputs {
        std::vector<std::string> known;
        std::vector<std::string> sessionProjects, openedProjects;
        Privacy::Places places;
        std::vector<std::string> fileNames;
        std::string historyPath;
    };
    Inputs in{toolDetection().recentProjects.get(), sessionProjects(), openedProjects(), privacyPlaces, engine_->contextFiles(),
              claudeHistory};

    std::weak_ptr<AppState> weak = weak_from_this();
    Background::run([weak, in = std::move(in), done = std::move(done)]() mutable {
        std::string history = readClaudeHistory(in.historyPath);
        if (!validText(history)) history.clear();
        std::vector<std::string> candidates = in.known.empty() ? historyProjects(history) : in.known;

        JSONValue::Array projects;
        std::size_t taken = 0;
        for (const auto& path : candidates) {
            if (taken == maxPackProjects) break;
            if (!Privacy::mayLook(Privacy::standardize(path), in.sessionProjects, in.openedProjects, in.places))
                continue;
            ++taken;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;  // vanished: dropped after the cut
            JSONValue::Object files;
            const std::string realProject = Privacy::resolve(path);
            auto mayLook = [&in](const std::string& real) {
                return Privacy::mayLook(real, in.sessionProjects, in.openedProjects, in.places);
            };
            for (const auto& name : in.fileNames)
                if (auto f = contextFile(path + "/" + name, realProject, mayLook)) files[name] = *f;
            projects.emplace_back(JSONValue::Object{{"path", path}, {"files", JSONValue(std::move(files))}});
        }

        MainQueue::post([weak, history = std::move(history), projects = std::move(projects),
                         done = std::move(done)]() mutable {
            auto app = weak.lock();
            if (!app) {
                done({});
                return;
            }
            done(scriptText(app->engine_->buildContext(app->contextInfo(std::move(history), JSONValue(std::move(projects))))));
        });
    });
}

JSONValue AppState::contextInfo(std::string history, JSONValue projectList) const {
    JSONValue::Array enabled, installedIds, available;
    for (const auto& id : enabledTools.get()) enabled.emplace_back(id);
    for (const auto& action : installedActions()) {
        if (action.isObject())
            if (auto id = action["id"]) installedIds.push_back(*id);
        available.push_back(action);
    }
    for (const auto& button : buttons_->user())
        if (button.isObject())
            if (auto id = button["id"]) installedIds.push_back(*id);
    return JSONValue(JSONValue::Object{{"historyJsonl", std::move(history)},
                                       {"projects", std::move(projectList)},
                                       {"clis", contextClis()},
                                       {"enabledTools", JSONValue(std::move(enabled))},
                                       {"installedActions", JSONValue(std::move(installedIds))},
                                       {"availableActions", JSONValue(std::move(available))},
                                       {"home", Paths::home()}});
}

}  // namespace tarvish
