// Sessions and tabs: opening a session, the active tab, closing tabs and sessions, and the
// shell's end.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/AppState.hpp"
#include "chat/ChatModels.hpp"
#include "core/ButtonStore.hpp"
#include "app/ClaudeInstall.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/ClaudeBinary.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Privacy.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionEnvironment.hpp"
#include "sessions/SessionUI.hpp"
#include "windows/Analytics.hpp"
#include "windows/Notifier.hpp"

namespace tarvish {

namespace {

constexpr const char* lastProjectKey = "lastProject";

std::string newSessionId() {
    char* uuid = g_uuid_string_random();  // lower case, 36 characters
    std::string id = uuid;
    g_free(uuid);
    return id;
}

// Writes into a project (its .tarvish folder, the deny and allow rules in .claude) that a kill cut
// short leave their temporary files there; they go when the project is opened. A folder that is a
// link is left alone: a project can come from anyone, and its link may point anywhere.
void sweepProject(const std::string& project) {
    Background::run([project] {
        int removed = 0;
        for (const auto& [folder, depth] : {std::pair<const char*, int>{"/.tarvish", 2}, {"/.claude", 0}}) {
            const std::string path = project + folder;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) removed += AtomicFile::removeLeftovers(path, depth);
        }
        if (removed > 0) trace("project: removed " + std::to_string(removed) + " unfinished temporary file(s) in " + project);
    });
}

}  // namespace

std::shared_ptr<Session> AppState::newSession(const std::string& project, std::optional<std::string> command,
                                              std::map<std::string, std::string> env) {
    auto session = makeSession(newSessionId(), project, command);
    session->configureTerminal();
    session->extraEnv = std::move(env);

    table_.adopt(session);
    auto tabs = order.get();
    tabs.push_back(session->id);
    order.set(std::move(tabs));

    auto controller = std::make_shared<SessionUI>(session);
    table_.adopt(session, controller);
    Analytics::shared().listen(*controller);
    // Variables that would change how the shell or its programs start are left out of the
    // tab's environment; its bar says so instead of dropping them unseen.
    if (Status allowed = SessionEnvironment::checkExtra(session->extraEnv); !allowed)
        controller->toast(allowed.error().message, true);

    engine_->openSession(session->id, project);
    buttons_->loadProject(project);
    pushButtons();
    sweepProject(project);

    if (windowFactory) windowFactory(*session);
    activate(*session);

    if (command && !ClaudeBinary::find() && ClaudeInstall::startsClaude(*command)) {
        session->pendingCommand.reset();
        ClaudeInstall::offer(*session, *command, *this);
    }

    session->start(socketPath_);
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(lastProjectKey, project);
    return session;
}

void AppState::activate(Session& session) {
    table_.markActive(session.id);
    engine_->setActive(session.id);
    auto controller = ui(session.id);
    engine_->setBusy(controller && controller->mode.get().kind != SessionUI::Mode::Kind::idle);
}

void AppState::select(Session& session) {
    activate(session);
    std::weak_ptr<Session> weak = session.weak_from_this();
    MainQueue::post([weak] {
        auto s = weak.lock();
        if (!s || s->detached) return;
        if (s->terminal->inWindow()) s->terminal->focus();
    });
}

void AppState::closeSession(Session& session) {
    const std::string id = session.id;  // the session may go away below
    table_.forget(id);
    if (!session.detached) session.terminal->terminateChild();
    engine_->closeSession(id);

    auto keep = this->session(id);  // alive until the end of this call
    drop(id);
    bars.erase(id);
    buttons_->dropSession(id);
    pushButtons();
}

void AppState::drop(const std::string& id) {
    table_.drop(id);
    chats_->drop(id);
}

void AppState::closeTab(Session& session) {
    const auto& before = order.get();
    auto at = std::find(before.begin(), before.end(), session.id);
    const std::size_t position = at == before.end() ? 0 : static_cast<std::size_t>(at - before.begin());

    auto keep = session.shared_from_this();
    closeSession(session);

    std::vector<std::string> remaining;
    for (const auto& id : order.get()) {
        auto s = this->session(id);
        if (s && s->detached) continue;
        remaining.push_back(id);
    }
    if (const auto& active = activeId.get(); active && *active != keep->id && this->session(*active)) return;

    if (!remaining.empty()) {
        const std::string& next = position < remaining.size() ? remaining[position] : remaining.back();
        if (auto s = this->session(next)) {
            select(*s);
            return;
        }
    }
    activeId.set(std::nullopt);
}

void AppState::followClaudeFolder(Session& session, const std::string& folder) {
    if (session.detached || folder.empty() || folder[0] != '/') return;
    if (Privacy::standardize(folder) == Privacy::standardize(session.project)) return;
    trace("tab " + session.id.substr(0, 8) + " follows claude to " + folder);
    session.moveProject(folder);
    engine_->openSession(session.id, folder);
    buttons_->loadProject(folder);
    pushButtons();
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(lastProjectKey, folder);
}

void AppState::armDoneNotice(const std::string& sessionId, bool speak, const std::optional<std::string>& about) {
    Notifier::shared().arm(sessionId, speak, about);
}

}  // namespace tarvish
