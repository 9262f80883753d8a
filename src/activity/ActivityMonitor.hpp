#pragma once
// ActivityMonitor is the process-wide monitor of what each Claude started: the processes it left
// under its terminal and the helper agents it runs. It owns the published snapshot that the
// bar's activity pill and the activity panels draw, and renews it in a refresh cycle: it gathers
// on the main thread what only the application state knows, reads the logs and the process table
// and asks the core script on its own activity thread (ActivityCore), and publishes back on the
// main thread. From the panels the user stops processes, blocks a command in a project (or
// allows it again) and stops helper agents; the helper gate answers Claude Code's PreToolUse
// hook from the helpers the user stopped.
//
// For the views: read `snapshot`, `openInWindow` and `floatingOpen` (Published: subscribe and
// redraw), or the bar's ActivityPill view of them (pillState() and pillChanged), call toggle()
// from a pill, and stop(), stopAll(), block() and stopHelper() from the
// panel's buttons. The window layer sets `makeFloatingPanel` once it can draw the floating panel
// beside an outside terminal's bar. All of these are main-thread only.
//
// Ownership: the application uses shared(); tests make their own with create(). Work placed on
// the activity thread holds the monitor weakly and does nothing once it is gone.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/ActivityRecords.hpp"
#include "activity/StopGuard.hpp"
#include "bar/ActivityPill.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class ActivityCore;
class ActivityWorker;
class JSONValue;
class SessionTable;
class SessionUI;
struct SessionContext;

class ActivityMonitor : public std::enable_shared_from_this<ActivityMonitor>, public ActivityPill {
public:
    // The application's one monitor, created on first use and kept for the whole process.
    static ActivityMonitor& shared();
    // A monitor of its own (tests).
    static std::shared_ptr<ActivityMonitor> create();
    ~ActivityMonitor() override;
    ActivityMonitor(const ActivityMonitor&) = delete;
    ActivityMonitor& operator=(const ActivityMonitor&) = delete;

    // ----- What the views show ----------------------------------------------------------------

    // The latest picture; empty until the first refresh, and whenever the script's answer does
    // not decode. Published only when it differs from the one before.
    Published<ActivitySnapshot> snapshot{ActivitySnapshot::empty()};
    // The main window shows its activity side panel.
    Published<bool> openInWindow{false};
    // The floating panel beside an outside terminal's bar is open.
    Published<bool> floatingOpen{false};

    // A floating panel as the window layer made it; destroying it closes the window without
    // running the close action it was given.
    struct FloatingPanel {
        virtual ~FloatingPanel() = default;
    };
    // Set by the window layer: makes and shows the floating panel beside the bar window of the
    // given outside-terminal bar; none when that bar has no window. onClose is to be run when
    // the user closes the panel's window; the monitor then drops the panel once the close
    // handler has returned. Unset: pills of outside terminals open nothing.
    std::function<std::unique_ptr<FloatingPanel>(SessionUI& bar, std::function<void()> onClose)> makeFloatingPanel;

    // The bar's pill: the counts, words and dot of the snapshot, and both panels' open flags.
    State pillState() const override;

    // ----- Start and refresh ------------------------------------------------------------------

    // Once, at the end of the application's start-up: starts the activity thread with its own
    // copy of the core script, removes a gate flag left behind, clears listen-only state and
    // starts the repeating refresh (every 3 s while a panel shows, every 30 s otherwise). The
    // sessions' context (held weakly) gives the tabs, their bars and the core script.
    void start(std::weak_ptr<SessionContext> sessions);
    // One refresh now; while one is under way, exactly one more follows it.
    void refresh();
    // A refresh 1.5 s from now.
    void refreshSoon();

    // ----- The panels' actions ----------------------------------------------------------------

    // A pill was clicked on this bar: the floating panel for an outside terminal's bar, the main
    // window's side panel otherwise, opened or closed; a shown panel is refreshed at once.
    void toggle(SessionUI& from) override;
    // Stops the processes: a termination signal at once to what the script picks for each and
    // checks, a kill 3 s later to what still passes the check. An entry is stopped only when a
    // signal reached one of its processes; one that nothing reached stays as it was and its
    // bar says it could not be stopped. tellClaude: once the signals went out, one note per
    // Claude (what was stopped, and what could not be) waits for its next prompt.
    void stop(const std::vector<ActivityProc>& procs, bool tellClaude);
    // Stops every process of the Claude that is not stopped yet, telling Claude.
    void stopAll(const ActivityClaude& claude);
    // Adds the entry's rule to its project's deny list (add true) or takes it out again.
    void block(const ActivityProc& proc, bool add);
    // Marks the helper stopped: its next tool calls are refused through the gate.
    void stopHelper(const ActivityClaude& claude, const ActivityHelper& helper);

    // ----- The helper gate --------------------------------------------------------------------

    // The answer to a PreToolUse hook's gate question; empty while no helper is marked stopped.
    std::string gate(const std::string& session, const std::string& agent);
    // Ends the stop mark of a finished helper, or (no agent) every mark of the session.
    void helperEnded(const std::string& session, const std::optional<std::string>& agent);

    // ----- For tests and the benchmark -------------------------------------------------------

    // The debug socket's "debug-activity" command (TARVISH_DEBUG=1 only): with "action"
    // "snapshot" the snapshot as JSON; "refresh" refreshes and answers once it ended; "stop",
    // "block" and "allow" act on the process entry whose "key" is given, "stop-helper"
    // on the helper whose "helper" id is given, as the panel's buttons do; "panel" reads the
    // shown panel's rows through debugPanel, and with "row" and "press" clicks a row's button.
    void debugCommand(const JSONValue& request, std::function<void(std::string)> reply);
    // Set by the views: the answer to the "panel" action (the shown panel's rows, after the
    // press the request asks for). Unset without a display.
    std::function<std::string(const JSONValue& request)> debugPanel;

    // Where the activity context reads the script (empty: the shipped tarvish-core.js) and the
    // folder of the gate flag (empty: the run folder). Set before start().
    std::string scriptPath;
    std::string runDir;
    // The activity thread; none before start().
    ActivityCore* core() const { return core_.get(); }
    // Hears every signal a stop delivered, on the activity thread.
    std::function<void(pid_t pid, int signal)> signalled;
    // How many refreshes ran to their end.
    int refreshes() const { return refreshes_; }
    // The first argument of the last activityUpdate (activity thread; tests read it after a flush).
    std::string lastSessions() const;
    // The gate flag file.
    std::string gateFlagPath() const;
    // The questions raised so far, oldest first.
    const std::vector<std::string>& asked() const { return asked_; }

    static constexpr double tickSeconds = 3.0;
    static constexpr int quietTicks = 10;          // a refresh every tenth tick while no panel shows
    static constexpr double soonSeconds = 1.5;
    static constexpr double killAfterSeconds = 3.0;
    static constexpr double stopMarkSeconds = 30 * 60;
    static constexpr const char* settingsFile = ".claude/settings.local.json";
    static constexpr const char* unreadableSettings = "Couldn't read .claude/settings.local.json";

private:
    ActivityMonitor();

    // Refresh (ActivityMonitor.cpp).
    void tick();
    void finish(ActivitySnapshot next);
    // Speak-up questions (ActivitySpeakUp.cpp).
    void speakUp();
    void answered(const std::string& bar, const ActivityAsk& ask, const std::optional<std::string>& choice);
    // Stops and notes for Claude (ActivityActions.cpp).
    // Which processes are ours to stop: our tabs, their shells, the outside terminals we follow.
    static StopGuard::Scope scopeOf(const SessionTable& table);
    // A stop's termination signal went out: `reached` says for each entry whether it reached one
    // of its processes. Only those are stopped; the others are reported as not stopped.
    void stopOutcome(const std::vector<ActivityProc>& procs, const std::vector<bool>& reached, bool tellClaude);
    std::string report(const JSONValue& payload);
    void tell(const std::string& sessionId, const std::string& text,
              const std::function<bool(const std::string&)>& replacing = {});
    // The gate (ActivityGate.cpp).
    void expireStops();
    void writeGateFlag();

    std::weak_ptr<SessionContext> sessions_;
    std::unique_ptr<FloatingPanel> floatingPanel_;
    std::shared_ptr<ActivityWorker> worker_;
    std::unique_ptr<ActivityCore> core_;  // after worker_: the thread ends before the worker goes
    Timer timer_;
    long long ticks_ = 0;
    bool busy_ = false;
    bool again_ = false;
    int refreshes_ = 0;
    std::set<std::string> known_;                       // tabs where Claude was seen active
    std::map<std::string, std::string> projectOf_;      // session id → project folder
    std::map<std::string, std::string> claudeSidOf_;    // session id → Claude Code session id
    std::vector<std::string> asked_;
    struct Asking {
        std::string bar;  // the session whose bar shows it
        ActivityAsk ask;
    };
    std::optional<Asking> asking_;
    // Claude Code session id → helper agent id → when the user stopped it (MainQueue::now()).
    std::map<std::string, std::map<std::string, double>> stopped_;
};

}  // namespace tarvish
