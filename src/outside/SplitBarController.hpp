#pragma once
// SplitBarController is the floating bar window of a session that runs in an outside terminal.
// Owned by AppState (floating by session id). This is the part the central state needs; the
// outside-terminal work fills in the window. Main thread.
namespace tarvish {

class SplitBarController {
public:
    virtual ~SplitBarController() = default;
    // Stops its timers and closes the bar window.
    virtual void close() {}
};

}  // namespace tarvish
