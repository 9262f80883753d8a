// The activity panel's actions: stop processes (a termination signal now, a kill 3 s later to
// what is still the same process; what no signal reached is said to be still running), block a
// command in a project or allow it again (only inside the project), stop a helper agent; and the
// notes that tell Claude what the user did.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "activity/ActivityCore.hpp"
#include "activity/ActivityMonitor.hpp"
#include "activity/ActivityWorker.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Privacy.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionTerminal.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

namespace {

constexpr std::string_view stopNoteStart = "I stopped ";
constexpr std::size_t maxSettingsBytes = 4u << 20;

bool isStopNote(const std::string& text) { return text.rfind(stopNoteStart, 0) == 0; }

JSONValue stoppedPayload(const std::vector<const ActivityProc*>& group) {
    JSONValue::Array commands;
    for (const auto* p : group) commands.emplace_back(p->command);
    return JSONValue::object(
        {{"stopped", JSONValue(std::move(commands))}, {"cpu", group.size() == 1 ? group.front()->cpu : 0.0}});
}

// What the user sees on the bar when a stop reached none of an entry's processes.
std::string notStoppedToast(const ActivityProc& p) {
    return "Couldn't stop " + (p.shortCommand.empty() ? p.command : p.shortCommand) + ": it is still running.";
}

}  // namespace

std::string ActivityMonitor::report(const JSONValue& payload) {
    auto context = sessions_.lock();
    if (!context) return "";
    std::string note = context->engine.string("activityReport", {payload.json()});
    return note == "undefined" ? std::string() : note;
}

void ActivityMonitor::tell(const std::string& sessionId, const std::string& text,
                           const std::function<bool(const std::string&)>& replacing) {
    auto context = sessions_.lock();
    auto session = context && !text.empty() ? context->table.session(sessionId) : nullptr;
    if (!session) return;
    session->replaceForClaude(text, replacing ? replacing : [](const std::string&) { return false; });
}

StopGuard::Scope ActivityMonitor::scopeOf(const SessionTable& table) {
    StopGuard::Scope scope;
    scope.uid = ::getuid();
    for (const auto& session : table.allSessions()) {
        scope.tabs.insert(session->id);
        if (!session->detached) {
            const pid_t shell = session->terminal->shellPid();
            if (shell > 0) scope.shells[shell] = session->id;
        }
        if (session->tty) {
            std::string tty = *session->tty;
            if (tty.rfind("/dev/", 0) == 0) tty.erase(0, 5);
            scope.ttys.insert(tty);
        }
    }
    return scope;
}

void ActivityMonitor::stop(const std::vector<ActivityProc>& procs, bool tellClaude) {
    auto context = sessions_.lock();
    if (!core_ || !context || procs.empty()) return;
    const pid_t own = ::getpid();
    std::vector<std::string> keys;
    for (const auto& p : procs) keys.push_back(p.key);
    const StopGuard::Scope scope = scopeOf(context->table);

    std::weak_ptr<ActivityMonitor> weak = weak_from_this();
    auto worker = worker_;
    ActivityCore* core = core_.get();
    auto sent = signalled;
    core->post([weak, worker, core, keys, procs, tellClaude, own, scope, sent] {
        auto targets = worker->pick(keys);
        const std::vector<bool> reached = worker->signal(targets, SIGTERM, own, scope, sent);
        // Only an entry whose process got the signal shows as stopped.
        std::vector<ActivityWorker::Target> signalled;
        for (size_t i = 0; i < targets.size(); ++i) {
            if (!reached[i]) continue;
            worker->markStopped(targets[i].key);
            signalled.push_back(targets[i]);
        }
        MainQueue::post([weak, procs, reached, tellClaude] {
            if (auto self = weak.lock()) self->stopOutcome(procs, reached, tellClaude);
        });
        core->postAfter(killAfterSeconds, [weak, worker, signalled, own, scope, sent] {
            // A second look with a fresh listing: what ended or is another process now is spared.
            worker->signal(signalled, SIGKILL, own, scope, sent);
            MainQueue::post([weak] {
                if (auto self = weak.lock()) self->refresh();
            });
        });
    });
    refreshSoon();
}

void ActivityMonitor::stopOutcome(const std::vector<ActivityProc>& procs, const std::vector<bool>& reached,
                                  bool tellClaude) {
    auto context = sessions_.lock();
    if (!context) return;
    struct Group {
        std::vector<const ActivityProc*> stopped, not_;
    };
    std::map<std::string, Group> byClaude;
    for (size_t i = 0; i < procs.size() && i < reached.size(); ++i) {
        auto& group = byClaude[procs[i].claude];
        (reached[i] ? group.stopped : group.not_).push_back(&procs[i]);
    }
    for (const auto& [claude, group] : byClaude) {
        for (const auto* p : group.not_) {
            trace("activity: stop reached no process of " + p->key);
            if (auto bar = context->table.ui(claude)) bar->toast(notStoppedToast(*p), true);
        }
        if (!tellClaude) continue;
        JSONValue payload = group.stopped.empty() ? JSONValue::object() : stoppedPayload(group.stopped);
        if (!group.not_.empty()) {
            JSONValue::Array commands;
            for (const auto* p : group.not_) commands.emplace_back(p->command);
            payload = payload.with("unstopped", JSONValue(std::move(commands)));
        }
        // A waiting stop note gives way to a newer one; a note of what could not be stopped
        // alone stays.
        if (group.stopped.empty()) tell(claude, report(payload));
        else tell(claude, report(payload), isStopNote);
    }
}

void ActivityMonitor::stopAll(const ActivityClaude& claude) {
    std::vector<ActivityProc> running;
    for (const auto& p : claude.procs)
        if (p.status != "stopped") running.push_back(p);
    stop(running, true);
}

void ActivityMonitor::block(const ActivityProc& proc, bool add) {
    auto context = sessions_.lock();
    if (!context) return;
    auto project = projectOf_.find(proc.claude);
    if (project == projectOf_.end()) return;
    auto failed = [&](const std::string& message) {
        if (auto ui = context->table.ui(proc.claude)) ui->toast(message, true);
    };
    // The project's .claude (or the file in it) may be a link: the change lands inside the
    // project or nowhere.
    std::string path = Privacy::claudeSettings(project->second);
    if (path.empty()) {
        trace("activity: " + project->second + "/.claude leads out of the project; rule not changed");
        return failed(Privacy::outOfProjectSettings);
    }

    // Only a missing file counts as no settings: a file that cannot be read, or is not text, is
    // the user's and is never replaced.
    std::optional<std::string> text;
    const auto read = SafeFile::read(path, maxSettingsBytes, SafeFile::Links::follow);
    if (read.state != SafeFile::ReadState::missing) {
        if (!read.ok() || !Text::isValidUtf8(read.bytes)) return failed(unreadableSettings);
        text = read.bytes;
    }
    std::string edited = context->engine.string("editDenyRule", {CoreEngine::Arg(text), proc.rule, add});
    if (edited == "undefined" || edited.empty()) return failed(unreadableSettings);

    // The file keeps its mode; a new one gets the usual mode of a file the user made.
    unsigned mode = 0644;
    struct stat st {};
    if (text && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(project->second) / ".claude", ec);
    if (ec) return failed("Couldn't create the .claude folder: " + ec.message() + ".");
    // Looked at again: the folder may have changed while the file was read.
    path = Privacy::claudeSettings(project->second);
    if (path.empty()) return failed(Privacy::outOfProjectSettings);
    if (auto written = AtomicFile::write(path, edited, mode); !written) return failed(written.error().message);

    if (add) {
        const ActivityProc* alone = &proc;
        const std::string stopNote = report(stoppedPayload({alone}));
        std::string last;
        if (auto session = context->table.session(proc.claude); session && !session->forClaude.empty())
            last = session->forClaude.back();
        if (!stopNote.empty() && last == stopNote) {
            tell(proc.claude,
                 report(JSONValue::object({{"stopped", JSONValue::array({proc.command})},
                                           {"cpu", proc.cpu},
                                           {"blocked", proc.command}})),
                 isStopNote);
        } else {
            tell(proc.claude, report(JSONValue::object({{"blocked", proc.command}})));
        }
    } else {
        tell(proc.claude, report(JSONValue::object({{"allowed", proc.command}})));
    }
    refresh();
}

void ActivityMonitor::stopHelper(const ActivityClaude& claude, const ActivityHelper& helper) {
    auto sid = claudeSidOf_.find(claude.id);
    if (sid == claudeSidOf_.end()) return;
    stopped_[sid->second][helper.id] = MainQueue::now();
    writeGateFlag();
    tell(claude.id, report(JSONValue::object({{"helper", helper.description}})));
    refresh();
}

}  // namespace tarvish
