// AppState's operations on the known projects: seeding them once from Claude Code's prompt
// history, the projects of the open tabs, opening a project.
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Privacy.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

constexpr int historyProjectLimit = 50;
constexpr const char* claudeCommand = "claude";
// Years of prompts stay far below this.
constexpr std::size_t maxHistoryBytes = 64'000'000;

}  // namespace

std::string AppState::readClaudeHistory(const std::string& path) {
    // Claude Code's file: a FIFO or device there is never waited on, and a runaway file is
    // taken as unreadable rather than read whole.
    auto file = SafeFile::read(path, maxHistoryBytes, SafeFile::Links::follow);
    if (file.state != SafeFile::ReadState::ok && file.state != SafeFile::ReadState::missing)
        trace("history: " + path + " not read: " + SafeFile::describe(file.state, "history.jsonl", maxHistoryBytes));
    return file.ok() ? std::move(file.bytes) : std::string();
}

void AppState::seedProjectsFromClaudeHistory() {
    if (knownProjects_->seeded()) return;
    std::weak_ptr<AppState> weak = weak_from_this();
    Background::run([weak, path = claudeHistory] {
        std::string history = readClaudeHistory(path);
        MainQueue::post([weak, history = std::move(history)] {
            auto app = weak.lock();
            if (!app) return;
            app->knownProjects_->seed(app->engine_->recentProjects(history, historyProjectLimit));
        });
    });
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
