#pragma once
// ActivityWorker is the activity thread's side of the monitor: one refresh's reading (new log
// lines fed to the script, the live helper logs found beside each transcript, the projects' deny
// rules, the process table) and the script's answer decoded; and one stop's picking and
// signalling. It keeps what only this thread touches: the log offsets, the helper meta files
// read once, the process table (processor use since its last listing) and the stop guard (what
// passed once stays eligible). Activity thread only; made and owned by ActivityMonitor.
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/ActivityLogFeed.hpp"
#include "activity/ActivityRecords.hpp"
#include "activity/StopGuard.hpp"
#include "platform/JSONValue.hpp"
#include "platform/ProcessTable.hpp"

namespace tarvish {

class ActivityCore;

// What one refresh gathered on the main thread, handed over by value.
struct ActivityWork {
    struct HelperFolder {
        std::string session;     // the tab's session id
        std::string transcript;  // its transcript's path (the helpers' log keys start with it)
        std::string folder;      // <transcript without .jsonl>/subagents
    };
    std::vector<std::string> transcripts;
    std::vector<HelperFolder> helperFolders;
    std::set<std::string> stoppedAgents;       // every agent id the user stopped, in any session
    std::vector<JSONValue> sessions;           // the session objects, without helpers and deny
    std::map<std::string, std::string> settings;  // session id → its project's settings file
    StopGuard::Scope scope;                        // our tabs, their shells, the outside terminals
};

class ActivityWorker {
public:
    // A helper log is followed while it changed within this many seconds, or while the user's
    // stop mark for it lives.
    static constexpr double helperQuietSeconds = 600;

    explicit ActivityWorker(ActivityCore& core) : core_(core) {}

    // One refresh's work; the empty snapshot when the script's answer does not decode.
    ActivitySnapshot refresh(const ActivityWork& work);

    // The first argument of activityUpdate as it was last sent (tests).
    const std::string& lastSessions() const { return lastSessions_; }

    // One process entry being stopped: its key and what the script picked for it.
    struct Target {
        std::string key;
        std::string targets;
    };
    // Asks the script what each entry's processes are.
    std::vector<Target> pick(const std::vector<std::string>& keys);
    // Lists the processes once, asks the script which picked ones are still those processes,
    // and signals each that is ours to stop. `sent` hears every signal delivered. For each
    // target, in order: whether a signal reached one of its processes.
    std::vector<bool> signal(const std::vector<Target>& targets, int signal, pid_t own, const StopGuard::Scope& scope,
                             const std::function<void(pid_t, int)>& sent);
    // Tells the script that the entry is stopped, so that it shows it so.
    void markStopped(const std::string& key);
    // The process table as the script gets it: each process's tab traced from the tree.
    std::vector<ProcessTable::Row> listing(const StopGuard::Scope& scope);

    // A helper log's description and tool-use id, from its meta file beside it, read once.
    struct Meta {
        std::string description;
        std::optional<std::string> toolUseId;
    };
    Meta meta(const std::string& logPath);
    // The meta file's reading: description, else the agent type, else "Helper".
    static Meta readMeta(const std::string& logPath);
    // The "permissions" → "deny" list of a settings file; empty unless it is a list of texts.
    static std::vector<std::string> denyRules(const std::optional<std::string>& path);
    // Milliseconds since 1970, with a fraction.
    static double nowMs();

    ActivityLogFeed& feed() { return feed_; }

private:
    void feedLog(const std::string& key, const std::string& path);

    ActivityCore& core_;
    ActivityLogFeed feed_;
    std::map<std::string, Meta> metas_;
    ProcessTable table_;
    StopGuard guard_;
    TabLineage lineage_;
    std::string lastSessions_;
};

}  // namespace tarvish
