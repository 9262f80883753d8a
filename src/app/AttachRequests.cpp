/*
 * Turns socket requests about outside terminals into AppState calls and answers through the reply
 * callback. An attach travels from the main thread to a background search and back to the main
 * queue, where the bar is made and the answer sent. Work put off to another turn holds the state
 * only weakly, so a waiting request does not keep the application state alive.
 */
#include "app/AttachRequests.hpp"

#include <memory>

#include "core/KnownProjects.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/Session.hpp"

namespace tarvish::AttachRequests {

namespace {

constexpr const char* plainOk = R"({"status":"ok"})";

// Runs fn with the state on the next main-queue turn, if the state still exists.
void later(AppState& app, std::function<void(AppState&)> fn) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    MainQueue::post([weak, fn = std::move(fn)] {
        if (auto state = weak.lock()) fn(*state);
    });
}

}  // namespace

void attach(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const auto transcript = request.stringAt("transcript");
    const auto cwd = request.stringAt("cwd");
    // A folder is remembered only when a transcript came with it; cwd alone is not enough.
    if (transcript && cwd) app.knownProjects().remember(*cwd);
    const std::string bundleId = request.stringAt("bundleId").value_or("");
    const std::string arrange = request.stringAt("arrange").value_or("ask");
    const auto tty = request.stringAt("tty");
    const auto socket = request.stringAt("socket");
    // A missing follow counts as false: only an explicit true compares equal.
    const bool follow = request.boolAt("follow") == std::optional<bool>(true);
    if (bundleId.empty()) {
        reply(std::string(appNotFound));
        return;
    }
    // The program is looked for off the main thread: a tmux server that does not answer holds
    // each call for up to its limit.
    std::weak_ptr<AppState> weak = app.weak_from_this();
    // Only copies go into the closure, since the request is a reference the caller may drop once
    // attach returns.
    Background::run([weak, bundleId, arrange, tty, socket, follow, transcript, cwd, reply = std::move(reply)] {
        auto place = AppState::findAttachPlace(bundleId, arrange, tty, socket);
        MainQueue::post([weak, place, arrange, tty, follow, transcript, cwd, reply] {
            auto state = weak.lock();
            // Both failures give the same answer, so the client hears something even when the
            // application state went away during the search.
            if (!state || !place) {
                reply(std::string(appNotFound));
                return;
            }
            const std::string id = state->attachAt(*place, cwd.value_or(Paths::home()), follow, arrange, transcript, tty);
            reply(JSONValue::object({{"status", "ok"}, {"session", id}}).json());
        });
    });
}

void sessionForTty(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tty = request.stringAt("tty").value_or("");
    if (auto session = app.sessionOnTty(tty)) {
        reply(JSONValue::object({{"status", "ok"}, {"session", session->id}}).json());
        return;
    }
    // Finding no session is not an error: the answer keeps the same keys, with status none and an
    // empty session.
    reply(JSONValue::object({{"status", "none"}, {"session", ""}}).json());
}

void hideAll(AppState& app, const JSONValue&, AppState::Reply reply) {
    reply(std::string(plainOk));
    later(app, [](AppState& state) {
        for (const auto& id : state.floatingIds()) state.detachSession(id, "hide");
    });
}

void detachTranscript(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string transcript = request.stringAt("transcript").value_or("");
    reply(std::string(plainOk));
    later(app, [transcript](AppState& state) {
        for (const auto& id : state.followersOf(transcript)) state.detachSession(id, "claude ended");
    });
}

void detach(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = request.stringAt("txSession").value_or("");
    reply(std::string(plainOk));
    // An id that matches no attached session makes detachSession return early; the client has
    // already heard ok by then.
    later(app, [tx](AppState& state) { state.detachSession(tx, "tarvish detach"); });
}

}  // namespace tarvish::AttachRequests
