// Attaching outside terminals: the bookkeeping of Claude Code sessions that run in an outside
// terminal (a tmux pane on Linux). Such a session has a bar window, a transcript follower and
// its entries here; its own terminal stays empty and its shell never starts.
#include <glib.h>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "outside/DetachedTarget.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TranscriptTail.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"
#include "windows/Updates.hpp"

namespace tarvish {

namespace {

constexpr double moveInviteDelay = 0.8;
constexpr double detachAfterMoveDelay = 5;
constexpr const char* movedToast = "Moved to Tarvish. You can close this window.";

std::string shortId(const std::string& id) { return id.substr(0, 8); }

std::string fileStem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::shared_ptr<Session> AppState::requestSession(const std::string& txSession, const std::string& tty) const {
    if (auto s = session(txSession)) return s;
    for (const auto& [id, device] : ttyOfSession)
        if (device == tty)
            if (auto s = session(id)) return s;
    return nullptr;
}

std::vector<std::string> AppState::collect(const std::string& tx, bool known, const std::string& tty) {
    if (known) return takeForClaude(tx);
    // A prompt typed into an outside terminal carries no known session id: its device names it.
    for (const auto& [id, device] : ttyOfSession)
        if (device == tty && sessions.count(id)) return takeForClaude(id);
    return {};
}

std::optional<std::string> AppState::attachSession(const std::string& cwd, const std::string& bundleId, bool follow,
                                                   const std::string& arrange,
                                                   const std::optional<std::string>& transcript,
                                                   const std::optional<std::string>& tty) {
    auto target = DetachedTarget::find(bundleId);
    if (!target) return std::nullopt;

    std::optional<std::uint32_t> window;
    if (arrange == "auto") {
        if (tty) window = DetachedTarget::terminalWindow(*tty);
        if (!window) window = DetachedTarget::frontWindow(target->pid);
    }
    trace("attach tty=" + tty.value_or("-") + " window=" + (window ? std::to_string(*window) : std::string("-")));

    if (window && transcript) {
        for (const auto& [id, bar] : floating) {
            if (!bar || bar->termId != window) continue;
            std::optional<std::string> followed;
            if (auto f = followedTranscript.find(id); f != followedTranscript.end()) followed = f->second;
            else if (auto t = tails.find(id); t != tails.end() && t->second) followed = t->second->file;
            if (followed && *followed == *transcript) {
                trace("attach: window " + std::to_string(*window) + " already has a bar following this chat; kept");
                return id;
            }
        }
    }
    if (window) {
        std::vector<std::string> same;
        for (const auto& [id, bar] : floating)
            if (bar && bar->termId == window) same.push_back(id);
        for (const auto& id : same) {
            if (auto old = ui(id); old && old->askPrompt.get()) pendingAskFrom = old;
            detachSession(id, "same window, new claude");
        }
    }

    const std::string project = cwd.rfind("/", 0) == 0 ? cwd : Paths::home();
    char* uuid = g_uuid_string_random();
    const std::string id = uuid;
    g_free(uuid);
    auto attached = std::make_shared<Session>(id, project, weak_from_this());
    attached->configureTerminal();
    attached->detached = target;
    sessions[id] = attached;
    auto controller = std::make_shared<SessionUI>(attached, weak_from_this());
    uis[id] = controller;

    engine_->openSession(id, project);
    if (follow) engine_->claudeRunning(id);
    loadProjectButtons(project);
    pushButtons();
    Updates::shared().checkQuietly(false);

    if (pendingAskFrom) {
        pendingAskFrom->handOverAsk(*controller);
        pendingAskFrom.reset();
    }

    floating[id] = std::make_shared<SplitBarController>(attached, controller, weak_from_this(), target, arrange, window);
    if (tty && tty->rfind("/dev/", 0) == 0) {
        ttyOfSession[id] = *tty;
        target->tty = *tty;
    }

    if (transcript && !transcript->empty()) {
        followedTranscript[id] = *transcript;
        tails[id] = TranscriptTail::start(id, *transcript, weak_from_this());
    } else if (follow) {
        if (auto newest = TranscriptTail::newest(project, *engine_))
            tails[id] = TranscriptTail::start(id, *newest, weak_from_this());
        if (!transcript && arrange == "auto")
            MainQueue::afterDetached(moveInviteDelay, [id] { MoveInvite::onSlash(id); });
    }
    return id;
}

void AppState::detachSession(const std::string& sessionId, const std::string& why) {
    trace("detach " + shortId(sessionId) + " why=" + why + " left=" + std::to_string(static_cast<long>(sessions.size()) - 1));
    auto attached = session(sessionId);
    if (!attached || !attached->detached) return;

    if (auto bar = floating.find(sessionId); bar != floating.end()) {
        if (bar->second) bar->second->close();
        floating.erase(bar);
    }
    if (auto tail = tails.find(sessionId); tail != tails.end()) {
        if (tail->second) tail->second->stop();
        tails.erase(tail);
    }
    followedTranscript.erase(sessionId);
    ttyOfSession.erase(sessionId);

    closeSession(*attached);

    if (activeId.get() == std::optional<std::string>(sessionId)) {
        if (sessions.empty()) {
            activeId.set(std::nullopt);
        } else {
            activate(*sessions.begin()->second);
        }
    }
}

void AppState::moveToApp(const std::string& sessionId) {
    auto moving = session(sessionId);
    if (!moving) return;
    std::string transcript;
    if (auto f = followedTranscript.find(sessionId); f != followedTranscript.end()) transcript = f->second;
    else if (auto t = tails.find(sessionId); t != tails.end() && t->second) transcript = t->second->file;
    const std::string chatId = transcript.empty() ? std::string() : fileStem(transcript);

    const std::string command = scriptText(engine_->moveCommand(chatId));
    trace("move to Tarvish: chat=" + (chatId.empty() ? std::string("-") : shortId(chatId)) +
          " fork=" + (command.empty() ? "false" : "true"));

    if (auto bar = floating.find(sessionId); bar != floating.end() && bar->second && bar->second->termId)
        movedWindows[*bar->second->termId] = MainQueue::now();

    newSession(moving->project, command.empty() ? std::string("claude") : command);

    if (!moving->detached) return;
    if (auto controller = ui(sessionId)) controller->toast(movedToast, false, true);
    std::weak_ptr<AppState> weak = weak_from_this();
    MainQueue::afterDetached(detachAfterMoveDelay, [weak, sessionId] {
        if (auto state = weak.lock()) state->detachSession(sessionId, "moved to Tarvish");
    });
}

}  // namespace tarvish
