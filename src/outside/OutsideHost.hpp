#pragma once
// OutsideHost is what the outside-terminal layer asks of the application: the bars that float
// beside outside terminals and what their bar and card views draw from, attaching a bar to a Claude Code session found in a terminal window,
// detaching one, moving a chat into a tab of the application, and when a window's chat last moved.
// The application implements it; the watcher, the floating bars and the /tarvish invite hold it
// (weakly where a delayed call may outlive it). Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sessions/Tmux.hpp"

namespace tarvish {

class BarFeed;
class CardSource;
class CoreEngine;
class DetachedTarget;
class SessionUI;
class SplitBarController;

// Where an outside session runs: its program (for tmux, the server) and, when the bar follows a
// window, that window (the tmux pane's number).
struct AttachPlace {
    std::shared_ptr<DetachedTarget> target;
    std::optional<std::uint32_t> window;
};

class OutsideHost {
public:
    virtual ~OutsideHost() = default;

    virtual CoreEngine& engine() const = 0;
    // The sessions with a bar window, by id.
    virtual std::vector<std::string> floatingIds() const = 0;
    // The bar window of an open session; null when it has none.
    virtual std::shared_ptr<SplitBarController> floatingBar(const std::string& sessionId) const = 0;
    // What a floating bar draws from and acts on, for the session's bar controller.
    virtual std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI> ui, bool stacked) = 0;
    // What the card over a floating bar draws from and acts on, for the session's bar controller.
    virtual std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI> ui) = 0;

    // Attaches a bar to the Claude Code session at a place found; the session id (new, or the
    // one already following that chat in that window).
    virtual std::string attach(const AttachPlace& place, const std::string& cwd, bool follow,
                               const std::string& arrange, const std::optional<std::string>& transcript,
                               const std::optional<std::string>& tty) = 0;
    // Closes an attached session completely; why only reaches the trace.
    virtual void detach(const std::string& sessionId, const std::string& why) = 0;
    // Continues the session's chat in a new tab of the application.
    virtual void moveToApp(const std::string& sessionId) = 0;
    // When the chat of an outside terminal window moved into a tab (MainQueue::now()).
    virtual std::optional<double> movedAt(const Tmux::PaneId& window) const = 0;
};

}  // namespace tarvish
