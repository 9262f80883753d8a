#pragma once
// Analytics sends anonymous usage events about the bar, only while the user shares them (the
// configuration's "shareUsage" is true; absent means off). The core script builds and queues
// the events; this service tells it the install id, the version and whether sharing is on,
// reports which items each session's bar shows, and every ten minutes drains the queue and
// posts it as one JSON array to the usage service, trying each service base in turn until one
// answers 202.
//
// The posts run on a worker (Http::send: a session and main context of its own), so the quit
// flush can wait for them, at most 2 s, without the main loop turning.
// Process-wide (shared()); main thread.
#include <memory>
#include <string>

#include "platform/MainQueue.hpp"

namespace tarvish {

class SessionUI;
struct WindowContext;

class Analytics {
public:
    static Analytics& shared();

    // Configures the core script's usage module and starts the ten-minute send timer.
    void start(std::weak_ptr<WindowContext> windows);
    // Sharing is on: the configuration says "shareUsage" true.
    bool enabled() const;
    // Sends the queued events; with wait, the caller waits at most 2 s for the posts.
    void flush(bool wait);
    // Reports the items visible on one session's bar.
    void reportVisible(SessionUI& ui);
    // Reports a bar controller's visible items again at each of its mode switches (modeSet),
    // for as long as the controller lives.
    void listen(SessionUI& ui);
    // Switches usage sharing on or off and saves the choice; off drops what is queued.
    void setEnabled(bool on);

    // The install id: a lower-case UUID kept in the data folder's "install-id", made once.
    std::string installId();

    static constexpr double interval = 600;
    static constexpr double postTimeout = 8;
    static constexpr double quitWait = 2;
    static constexpr const char* eventsPath = "/api/events";

    // Tests: forget the window context, the timer and the install id read.
    void reset();

private:
    void configure();

    std::weak_ptr<WindowContext> windows_;
    Timer timer_;
    std::string installId_;
};

}  // namespace tarvish
