#pragma once
// SplitBarController keeps the bar of a session that runs in an outside terminal (a tmux pane):
// a window of its own with the session's card and bar, and, unless the session came in the
// "auto" arrangement, the tip to arrange the windows by hand with its "Done". Every 2 s it looks
// at tmux: a server that has ended detaches the session ("terminal quit"), a pane missing for
// 3 s does too ("terminal window gone <N>"). The user closing the window detaches it ("bar window
// closed"). Nothing here arranges windows. tmux is asked off the main thread (a server that does
// not answer holds each call for up to its limit), one look at a time. The window itself belongs to the window layer
// (makeWindow); without it (headless) the controller still watches. Owned by its Session
// (`floating`), made by the host (OutsideHost) when it attaches the session. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish {

class OutsideHost;
class DetachedTarget;
class Session;
class SessionUI;

class SplitBarController : public std::enable_shared_from_this<SplitBarController> {
public:
    static constexpr double checkEvery = 2.0;
    static constexpr double paneGoneAfter = 3.0;
    static constexpr const char* tipText = "Arrange your terminal and Tarvish so you can see both.";

    enum class Stage { tip, done };

    // The bar's window as the window layer makes it.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void close() = 0;
        // The size of the work area of the monitor the window is on; none while it is not on
        // one yet.
        virtual std::optional<std::pair<int, int>> monitorArea() const { return std::nullopt; }
    };
    static std::function<std::unique_ptr<Window>(const std::shared_ptr<SplitBarController>&)> makeWindow;

    SplitBarController() = default;
    // arrange: "auto" shows no tip; anything else shows the tip. windowId: the pane the bar
    // belongs to, when known.
    SplitBarController(std::weak_ptr<Session> session, std::weak_ptr<SessionUI> ui, std::weak_ptr<OutsideHost> host,
                       std::shared_ptr<DetachedTarget> target, std::string arrange,
                       std::optional<std::uint32_t> windowId);
    virtual ~SplitBarController();

    std::optional<std::uint32_t> termId;  // the outside pane the bar belongs to, when known
    // That pane with its server; none when the pane is not known.
    std::optional<Tmux::PaneId> paneId() const;
    const std::string arrange;
    bool closed = false;
    Published<Stage> stage{Stage::done};

    // Makes the window and starts looking at tmux.
    void start();
    // "Done" on the tip.
    void finish();
    // One look at tmux (the timer's; tests call it): asked off the main thread, acted on when the
    // answer comes back. Nothing happens while the previous look is under way.
    void check();
    // Whether a look is under way.
    bool looking() const { return looking_; }
    // The user asked to close the window: the session is detached on the next turn, which
    // closes it.
    void windowClosedByUser();
    // Stops looking and closes the window.
    virtual void close();

    // "Tarvish — <the project folder's name>".
    std::string title() const;
    std::shared_ptr<OutsideHost> host() const { return host_.lock(); }
    std::shared_ptr<SessionUI> ui() const { return ui_.lock(); }
    std::shared_ptr<Session> session() const { return session_.lock(); }
    const std::shared_ptr<DetachedTarget>& target() const { return target_; }
    bool hasWindow() const { return window_ != nullptr; }
    // The monitor's work area under the bar's window; none without a window or a monitor.
    std::optional<std::pair<int, int>> monitorArea() const {
        return window_ ? window_->monitorArea() : std::nullopt;
    }

private:
    // What one look at tmux found.
    struct Look {
        bool serverAlive = false;
        std::optional<std::uint32_t> pane;
        bool there = false;
    };
    void looked(const Look& look);
    void detach(const std::string& why);

    std::weak_ptr<Session> session_;
    std::weak_ptr<SessionUI> ui_;
    std::weak_ptr<OutsideHost> host_;
    std::shared_ptr<DetachedTarget> target_;
    std::unique_ptr<Window> window_;
    Timer timer_;
    std::optional<double> paneMissingSince_;
    bool looking_ = false;
};

}  // namespace tarvish
