#pragma once
// ActivityMonitor is the shared monitor of the processes and helper agents each Claude started.
// This is the part the central state and the socket need; the activity work fills in the
// monitoring. Main thread.
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class AppState;

class ActivityMonitor {
public:
    static ActivityMonitor& shared();

    // Starts monitoring (its own script copy, flag files cleared, a repeating refresh).
    void start(std::weak_ptr<AppState> app);
    // The answer to a helper's PreToolUse hook; empty when no helper is marked stopped.
    std::string gate(const std::string& session, const std::string& agent);
    // Forgets the stop mark of a finished helper, or of all the session's helpers.
    void helperEnded(const std::string& session, const std::optional<std::string>& agent);
    // Schedules a refresh shortly after, coalescing repeated calls.
    void refreshSoon();

private:
    std::weak_ptr<AppState> app_;
};

}  // namespace tarvish
