// Known projects: the list itself, and AppState's operations on it (seeding it once from Claude
// Code's prompt history, opening a project).
#include "app/KnownProjects.hpp"

#include <sys/stat.h>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

constexpr std::size_t maxProjects = 30;
constexpr const char* projectsKey = "tarvishProjects";
constexpr const char* seededKey = "tarvishProjectsSeeded";
// This is more than maxProjects, but folders of one repository fold into a single entry and some
// are refused, so 50 candidates can leave far fewer.
constexpr int historyProjectLimit = 50;
constexpr const char* claudeCommand = "claude";
// Years of prompts stay far below this.
constexpr std::size_t maxHistoryBytes = 64'000'000;

// Files count as well as folders. A stat that fails for whatever reason, a denied permission
// included, reads as not there.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash also gives "/", so a climb by
// repeated calls comes to an end.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// The list is set directly and not through store(), so loading does not write the defaults back.
// Helper folders that were stored earlier are filtered out here.
KnownProjects::KnownProjects(std::function<bool(const std::string&)> mayLook) : mayLook_(std::move(mayLook)) {
    std::vector<std::string> remembered;
    if (auto stored = Defaults::shared().get(projectsKey))
        if (const auto* items = stored->arrayItems())
            for (const auto& item : *items)
                if (auto path = item.string(); path && !Privacy::isHelperFolder(*path)) remembered.push_back(*path);
    list_.set(std::move(remembered));
}

// Nothing is written when set() returns false. In pictures-only mode the list changes in memory
// but the defaults stay untouched.
void KnownProjects::store(std::vector<std::string> list) {
    if (!list_.set(list)) return;
    if (ProcessMode::picturesOnly()) return;
    JSONValue::Array stored;
    for (const auto& p : list) stored.emplace_back(p);
    Defaults::shared().set(projectsKey, JSONValue(std::move(stored)));
}

// Puts the project of a path at the front of the list. The entry is the enclosing repository's
// root where one is found, else the path itself.
void KnownProjects::remember(const std::string& path) {
    const std::string p = Privacy::standardize(path);
    const std::string home = Privacy::standardize(Paths::home());
    if (p.empty() || p == home || p == "/" || Privacy::isHelperFolder(p)) return;

    std::string root = p;
    // When mayLook_ refuses, the disk is not touched: the path is remembered as given, with no
    // check that it exists and no search for a repository.
    if (mayLook_(p)) {
        if (!exists(p)) return;
        // The nearest folder holding .git, but never the home folder's own.
        for (std::string c = p; c != "/" && c != home; c = parentOf(c)) {
            // For /w/app/src/lib with /w/app/.git the climb stops at /w/app. A repository nested
            // in another keeps its own root, as the nearest match wins.
            if (exists(c + "/.git")) {
                root = c;
                break;
            }
        }
    }
    // The climb may have ended on a different folder from the one tested above, so the root is
    // tested again.
    if (Privacy::isHelperFolder(root)) return;

    // A known project moves to the front instead of appearing twice. With 30 entries and a new
    // root, the last entry falls off.
    std::vector<std::string> next{root};
    for (const auto& known : list_.get())
        if (known != root && next.size() < maxProjects) next.push_back(known);
    store(std::move(next));
}

bool KnownProjects::seeded() const { return Defaults::shared().getBool(seededKey, false); }

// remember() adds at the front, so both lists are walked backwards to keep their order. History
// [A, B] over an existing [C] ends as [C, A, B]: existing projects stay ahead, and when the list
// is full the tail of the history goes first.
void KnownProjects::seed(const std::vector<std::string>& fromHistory) {
    auto before = list_.get();
    for (auto it = fromHistory.rbegin(); it != fromHistory.rend(); ++it) remember(*it);
    for (auto it = before.rbegin(); it != before.rend(); ++it) remember(*it);
    // The flag is set even when the history gave nothing, so an empty history is not read again at
    // each start.
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(seededKey, true);
}

// ----- AppState's operations ------------------------------------------------------------------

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
    // Only the file read runs in the background. The engine and the project list are used back on
    // the main queue, and the weak pointer lets the state go away in the meantime.
    Background::run([weak, path = claudeHistory] {
        std::string history = readClaudeHistory(path);
        MainQueue::post([weak, history = std::move(history)] {
            auto app = weak.lock();
            if (!app) return;
            app->knownProjects_->seed(app->engine_->recentProjects(history, historyProjectLimit));
        });
    });
}

std::vector<std::string> AppState::openedProjects() const {
    std::vector<std::string> out;
    for (const auto& [id, s] : sessions_)
        if (!s->detached) out.push_back(Privacy::standardize(s->project));
    return out;
}

// Only the session's project is standardised here; the callers pass a folder that already is.
bool AppState::worksIn(const Session& session, const std::string& folder) const {
    return !session.detached && Privacy::inside(Privacy::standardize(session.project), folder);
}

// The active tab is tried first, so a user already in the project is not moved to another of its
// tabs. After that the first match in tab order wins, whatever runs in it.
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

// Unlike openProject(), a tab in the folder counts only while Claude is active in it, and the
// active tab has no precedence. Without such a tab a new session starts, even beside an open one.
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
