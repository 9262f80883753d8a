#include "app/HookRouter.hpp"

#include <sys/stat.h>

#include <vector>

#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TranscriptTail.hpp"
#include "windows/Notifier.hpp"
#include "windows/WindowContext.hpp"

namespace tarvish {

namespace {

// A hook's folder joins the known projects only when it is one: an absolute path of a folder
// that exists (a relative or made-up cwd would be remembered against whatever folder it names).
bool isExistingFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::shared_ptr<TranscriptTail> HookRouter::follow(const std::shared_ptr<AppState>& app, const std::string& sessionId,
                                                   const std::string& file) {
    return TranscriptTail::start(sessionId, file, app->engine(),
                                 [weak = std::weak_ptr<AppState>(app)](const std::string& sid, const JSONValue& event) {
                                     if (auto state = weak.lock()) state->hookEvent(sid, event);
                                 });
}

void HookRouter::route(const std::string& sessionId, const JSONValue& payload) {
    if (auto session = app_.session(sessionId)) route(*session, payload);
}

void HookRouter::route(Session& session, const JSONValue& payload) {
    auto keep = session.shared_from_this();  // a reaction may close the tab
    const std::string& id = session.id;
    if (AppState::debugOn()) AppState::debugLog(payload.json());
    app_.engine().hook(id, payload);
    const std::string event = payload.stringOr("hook_event_name");
    if (auto transcript = payload.stringAt("transcript_path"); transcript && !transcript->empty())
        session.hookTranscript = *transcript;
    if (event == "SessionStart") {
        // Claude Code's start names the folder it works in: the project of the tab from then on.
        if (auto cwd = payload.stringAt("cwd"); cwd && isExistingFolder(*cwd)) {
            app_.knownProjects().remember(*cwd);
            app_.followClaudeFolder(session, *cwd);
        }
    }
    if (event == "Stop") stopped(session);
    if (event == "UserPromptSubmit")
        if (auto bar = app_.ui(id)) bar->expireAsk();
    app_.activityHook(payload);
    ButtonStore& store = app_.buttons();
    std::vector<JSONValue> buttons = app_.engine().sessionButtonsAfterHook(store.session(), payload);
    if (buttons.size() != store.session().size()) {
        store.setSession(std::move(buttons));
        app_.pushButtons();
    }
}

void HookRouter::stopped(Session& session) {
    Notifier::shared().claudeStopped(app_.windowContext(), session.id);
    // The prompt the chat's room was waiting on is taken whether or not a guest can answer.
    auto prompt = RoomStore::shared().takeWaiting(session.id);
    if (!prompt) return;
    std::vector<std::string> guests;
    for (const auto& guest : RoomStore::shared().room(Asker::storeKey(session))) {
        std::string provider = Guest::provider(guest);
        if (provider == "claude" || GuestKeys::has(provider)) guests.push_back(guest);
    }
    if (guests.empty()) return;
    std::weak_ptr<Session> weakSession = session.weak_from_this();
    MainQueue::afterDetached(roomTurnDelay, [weakSession, prompt = *prompt, guests] {
        if (auto s = weakSession.lock()) Asker::askRoom(prompt, guests, *s);
    });
}

}  // namespace tarvish
