// Known projects: the short list of project folders the user works in, newest first, kept in
// the settings; seeding it once from Claude Code's prompt history; opening a project.
#include <sys/stat.h>

#include <algorithm>

#include "app/AppState.hpp"
#include "app/Privacy.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

constexpr std::size_t maxProjects = 30;
constexpr int historyProjectLimit = 50;
constexpr const char* projectsKey = "tarvishProjects";
constexpr const char* seededKey = "tarvishProjectsSeeded";
constexpr const char* claudeCommand = "claude";
// Years of prompts stay far below this.
constexpr std::size_t maxHistoryBytes = 64'000'000;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string AppState::readClaudeHistory(const std::string& path) {
    // Claude Code's file: a FIFO or device there is never waited on, and a runaway file is
    // taken as unreadable rather than read whole.
    auto file = SafeFile::read(path, maxHistoryBytes, SafeFile::Links::follow);
    if (file.state != SafeFile::ReadState::ok && file.state != SafeFile::ReadState::missing)
        trace("history: " + path + " not read: " + SafeFile::describe(file.state, "history.jsonl", maxHistoryBytes));
    return file.ok() ? std::move(file.bytes) : std::string();
}

void AppState::setProjects(std::vector<std::string> list) {
    if (!projects.set(list)) return;
    if (picture) return;
    JSONValue::Array stored;
    for (const auto& p : list) stored.emplace_back(p);
    Defaults::shared().set(projectsKey, JSONValue(std::move(stored)));
}

void AppState::rememberProject(const std::string& path) {
    const std::string p = Privacy::standardize(path);
    const std::string home = Privacy::standardize(Paths::home());
    if (p.empty() || p == home || p == "/" || isHelperFolder(p)) return;

    std::string root = p;
    if (mayLook(p)) {
        if (!exists(p)) return;
        // The nearest folder holding .git, but never the home folder's own.
        for (std::string c = p; c != "/" && c != home; c = parentOf(c)) {
            if (exists(c + "/.git")) {
                root = c;
                break;
            }
        }
    }
    if (isHelperFolder(root)) return;

    std::vector<std::string> next{root};
    for (const auto& known : projects.get())
        if (known != root && next.size() < maxProjects) next.push_back(known);
    setProjects(std::move(next));
}

void AppState::seedProjectsFromClaudeHistory() {
    if (Defaults::shared().getBool(seededKey, false)) return;
    std::weak_ptr<AppState> weak = weak_from_this();
    Background::run([weak, path = claudeHistory] {
        std::string history = readClaudeHistory(path);
        MainQueue::post([weak, history = std::move(history)] {
            auto app = weak.lock();
            if (!app) return;
            auto before = app->projects.get();
            auto fromHistory = app->engine_->recentProjects(history, historyProjectLimit);
            for (auto it = fromHistory.rbegin(); it != fromHistory.rend(); ++it) app->rememberProject(*it);
            for (auto it = before.rbegin(); it != before.rend(); ++it) app->rememberProject(*it);
            if (!picture) Defaults::shared().set(seededKey, true);
        });
    });
}

std::vector<std::string> AppState::openedProjects() const {
    std::vector<std::string> out;
    for (const auto& [id, s] : sessions_)
        if (!s->detached) out.push_back(Privacy::standardize(s->project));
    return out;
}

bool AppState::worksIn(const Session& session, const std::string& folder) const {
    return !session.detached && Privacy::inside(Privacy::standardize(session.project), folder);
}

void AppState::openProject(const std::string& folder) {
    const std::string p = Privacy::standardize(folder);
    if (const auto& active = activeId.get())
        if (auto s = session(*active); s && worksIn(*s, p)) {
            select(*s);
            return;
        }
    for (const auto& id : order.get())
        if (auto s = session(id); s && worksIn(*s, p)) {
            select(*s);
            return;
        }
    newSession(folder, claudeCommand);
}

void AppState::openProjectWithClaude(const std::string& folder) {
    const std::string p = Privacy::standardize(folder);
    for (const auto& id : order.get()) {
        auto s = session(id);
        if (!s || !worksIn(*s, p)) continue;
        if (claudeActive(id)) {
            select(*s);
            return;
        }
    }
    newSession(folder, claudeCommand);
}

}  // namespace tarvish
