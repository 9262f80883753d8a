#pragma once
// Analytics is the shared opt-in usage-event service: events queued by the core script, sent
// in batches. This is the part the central state needs; the usage-event work fills in the
// sending. Main thread.
#include <memory>

namespace tarvish {

class AppState;
class SessionUI;

class Analytics {
public:
    static Analytics& shared();

    // Configures the core script's usage module and starts the repeating send timer.
    void start(std::weak_ptr<AppState> app);
    // Sends the queued events; with wait, the caller waits at most 2 s.
    void flush(bool wait);
    // Reports the items visible on one session's bar.
    void reportVisible(SessionUI& ui);
    // Switches usage sharing on or off and saves the choice.
    void setEnabled(bool on);

private:
    std::weak_ptr<AppState> app_;
};

}  // namespace tarvish
