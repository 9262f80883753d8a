// Attaching outside terminals: the bookkeeping of Claude Code sessions that run in an outside
// terminal (a tmux pane on Linux). Such a session has a bar window, a transcript follower and
// its entries here; its own terminal stays empty and its shell never starts.
#include <glib.h>

#include <filesystem>

#include "app/AppState.hpp"
#include "app/HookRouter.hpp"
#include "bar/BarSource.hpp"
#include "bar/CardSource.hpp"
#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/PaneChat.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "core/Updates.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TranscriptTail.hpp"
#include "windows/Analytics.hpp"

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
    return sessionOnTty(tty);
}

std::vector<std::string> AppState::collect(const std::string& tx, bool known, const std::string& tty) {
    if (known) return takeForClaude(tx);
    // A prompt typed into an outside terminal carries no known session id: its device names it.
    if (auto s = sessionOnTty(tty)) return takeForClaude(s->id);
    return {};
}

std::shared_ptr<SplitBarController> AppState::floatingBar(const std::string& sessionId) const {
    auto s = session(sessionId);
    return s ? s->floating : nullptr;
}

std::unique_ptr<BarFeed> AppState::barFeed(std::shared_ptr<SessionUI> ui, bool stacked) {
    return std::make_unique<BarSource>(sessionContext_, activityPill(), std::move(ui), stacked);
}

std::unique_ptr<CardSource> AppState::card(std::shared_ptr<SessionUI> ui) {
    return std::make_unique<CardSource>(sessionContext_, std::move(ui));
}

std::optional<double> AppState::movedAt(const Tmux::PaneId& window) const {
    auto found = movedWindows_.find(window);
    if (found == movedWindows_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> AppState::followedFile(const Session& session) const {
    if (session.followedTranscript) return session.followedTranscript;
    if (session.tail) return session.tail->file;
    return std::nullopt;
}

std::optional<AppState::AttachPlace> AppState::findAttachPlace(const std::string& bundleId, const std::string& arrange,
                                                                const std::optional<std::string>& tty,
                                                                const std::optional<std::string>& socket) {
    // The server the client named is asked first: it may keep its socket anywhere.
    if (bundleId == DetachedTarget::tmuxBundle && tty && socket && DetachedTarget::typableTty(*tty)) {
        if (auto pane = Tmux::paneOnServer(*socket, *tty)) {
            if (auto pid = Tmux::serverPid(pane->socket)) {
                // tmux answered for the pane: the watcher of outside terminals may look too.
                Defaults::shared().set(terminalControlOKKey, JSONValue(true));
                AttachPlace place{std::make_shared<DetachedTarget>(bundleId, *pid, pane->socket), std::nullopt};
                if (arrange == "auto") place.window = pane->number;
                return place;
            }
        }
    }
    auto target = DetachedTarget::find(bundleId, tty);
    if (!target) return std::nullopt;
    AttachPlace place{target, std::nullopt};
    if (arrange == "auto") {
        if (tty) place.window = DetachedTarget::terminalWindow(*tty);
        if (!place.window) place.window = DetachedTarget::frontWindow(target->pid);
    }
    return place;
}

std::optional<std::string> AppState::attachSession(const std::string& cwd, const std::string& bundleId, bool follow,
                                                   const std::string& arrange,
                                                   const std::optional<std::string>& transcript,
                                                   const std::optional<std::string>& tty) {
    auto place = findAttachPlace(bundleId, arrange, tty);
    if (!place) return std::nullopt;
    return attachAt(*place, cwd, follow, arrange, transcript, tty);
}

std::string AppState::attachAt(const AttachPlace& place, const std::string& cwd, bool follow,
                               const std::string& arrange, const std::optional<std::string>& transcript,
                               const std::optional<std::string>& tty) {
    const auto& target = place.target;
    const auto& window = place.window;
    trace("attach tty=" + tty.value_or("-") + " window=" + (window ? std::to_string(*window) : std::string("-")));

    // Pane numbers count within one server: the pane is its server's and its number.
    std::optional<Tmux::PaneId> pane;
    if (window) pane = Tmux::PaneId{target->socket, *window};
    auto onPane = [&pane](const Session& s) { return pane && s.floating && s.floating->paneId() == pane; };
    if (pane && transcript) {
        for (const auto& s : allSessions()) {
            if (!onPane(*s)) continue;
            if (followedFile(*s) == *transcript) {
                trace("attach: window " + std::to_string(*window) + " already has a bar following this chat; kept");
                return s->id;
            }
        }
    }
    if (pane) {
        std::vector<std::string> same;
        for (const auto& s : allSessions())
            if (onPane(*s)) same.push_back(s->id);
        for (const auto& id : same) {
            if (auto old = ui(id); old && old->askPrompt.get()) pendingAskFrom = old;
            detachSession(id, "same window, new claude");
        }
    }

    const std::string project = cwd.rfind("/", 0) == 0 ? cwd : Paths::home();
    char* uuid = g_uuid_string_random();
    const std::string id = uuid;
    g_free(uuid);
    auto attached = makeSession(id, project);
    attached->configureTerminal();
    attached->detached = target;
    auto controller = std::make_shared<SessionUI>(attached);
    adopt(attached, controller);
    Analytics::shared().listen(*controller);

    engine_->openSession(id, project);
    if (follow) engine_->claudeRunning(id);
    buttons_->loadProject(project);
    pushButtons();
    Updates::shared().checkQuietly(false);

    if (pendingAskFrom) {
        pendingAskFrom->handOverAsk(*controller);
        pendingAskFrom.reset();
    }

    attached->floating =
        std::make_shared<SplitBarController>(attached, controller, weak_from_this(), target, arrange, window);
    if (tty && tty->rfind("/dev/", 0) == 0) {
        attached->tty = *tty;
        target->tty = *tty;
    }
    attached->floating->start();

    if (transcript && !transcript->empty()) {
        attached->followedTranscript = *transcript;
        attached->tail = HookRouter::follow(shared_from_this(), id, *transcript);
    } else if (follow) {
        // The chat Claude Code has open on the pane's terminal (the newest transcript of the
        // project may be another chat's); the newest one only when it cannot be told.
        std::optional<std::string> file;
        if (attached->tty)
            if (auto chat = PaneChat::on(*attached->tty))
                file = TranscriptTail::ofChat(chat->cwd.empty() ? project : chat->cwd, chat->sessionId, *engine_);
        if (!file) file = TranscriptTail::newest(project, *engine_);
        if (file) attached->tail = HookRouter::follow(shared_from_this(), id, *file);
        if (!transcript && arrange == "auto")
            MainQueue::afterDetached(moveInviteDelay,
                                     [weak = weak_from_this(), id] { MoveInvite::onSlash(weak, id); });
    }
    return id;
}

void AppState::detachSession(const std::string& sessionId, const std::string& why) {
    trace("detach " + shortId(sessionId) + " why=" + why + " left=" + std::to_string(static_cast<long>(table_.size()) - 1));
    auto attached = session(sessionId);
    if (!attached || !attached->detached) return;

    if (attached->floating) {
        attached->floating->close();
        // A new bar may take the pane in the same turn (Claude Code started again in it).
        MainQueue::post([weak = weak_from_this()] {
            if (auto state = weak.lock()) MoveInvite::barGone(*state);
        });
    }
    attached->floating.reset();
    if (attached->tail) attached->tail->stop();
    attached->tail.reset();
    attached->followedTranscript.reset();
    attached->tty.reset();

    closeSession(*attached);

    if (activeId.get() == std::optional<std::string>(sessionId)) {
        if (table_.empty()) {
            activeId.set(std::nullopt);
        } else {
            activate(*allSessions().front());
        }
    }
}

void AppState::moveToApp(const std::string& sessionId) {
    auto moving = session(sessionId);
    if (!moving) return;
    // The chat Claude Code has open in the pane now (after /clear or /resume it is not the one
    // the bar started with), else the one the bar follows. A chat with nothing written yet has
    // nothing to resume: the tab starts Claude Code afresh.
    std::string transcript = followedFile(*moving).value_or("");
    if (moving->tty)
        if (auto chat = PaneChat::on(*moving->tty)) {
            auto open = TranscriptTail::ofChat(chat->cwd.empty() ? moving->project : chat->cwd, chat->sessionId, *engine_);
            std::error_code missing;
            if (open) transcript = std::filesystem::exists(*open, missing) ? *open : std::string();
        }
    const std::string chatId = transcript.empty() ? std::string() : fileStem(transcript);

    const std::string command = scriptText(engine_->moveCommand(chatId));
    trace("move to Tarvish: chat=" + (chatId.empty() ? std::string("-") : shortId(chatId)) +
          " fork=" + (command.empty() ? "false" : "true"));

    if (moving->floating)
        if (auto pane = moving->floating->paneId()) movedWindows_[*pane] = MainQueue::now();

    newSession(moving->project, command.empty() ? std::string("claude") : command);

    if (!moving->detached) return;
    if (auto controller = ui(sessionId)) controller->toast(movedToast, false, true);
    std::weak_ptr<AppState> weak = weak_from_this();
    MainQueue::afterDetached(detachAfterMoveDelay, [weak, sessionId] {
        if (auto state = weak.lock()) state->detachSession(sessionId, "moved to Tarvish");
    });
}

}  // namespace tarvish
