#pragma once
// SplitBarController is the floating bar window of a session that runs in an outside terminal.
// Owned by its Session (`floating`), set by AppState when it attaches the session. This is the part the central state needs; the
// outside-terminal work fills in the window. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class AppState;
class DetachedTarget;
class Session;
class SessionUI;

class SplitBarController {
public:
    SplitBarController() = default;
    // arrange: "auto" keeps the bar by the window windowId, "self" marks the arrangement done,
    // anything else offers to arrange the windows.
    SplitBarController(std::weak_ptr<Session> session, std::weak_ptr<SessionUI> ui, std::weak_ptr<AppState> app,
                       std::shared_ptr<DetachedTarget> target, std::string arrange,
                       std::optional<std::uint32_t> windowId)
        : termId(windowId), arrange(std::move(arrange)), session_(std::move(session)), ui_(std::move(ui)),
          app_(std::move(app)), target_(std::move(target)) {}
    virtual ~SplitBarController() = default;

    std::optional<std::uint32_t> termId;  // the outside window the bar belongs to, when known
    const std::string arrange;
    bool closed = false;

    // Stops its timers and closes the bar window.
    virtual void close() { closed = true; }

private:
    std::weak_ptr<Session> session_;
    std::weak_ptr<SessionUI> ui_;
    std::weak_ptr<AppState> app_;
    std::shared_ptr<DetachedTarget> target_;
};

}  // namespace tarvish
