/*
 * Turns the end of a Claude turn into a notice, an optional spoken line and a phone ping, for
 * sessions armed beforehand. arm() stores a request by session id; claudeStopped() takes it out
 * and queues notify() on the main queue, so one arming gives one report. The outputs go through
 * replaceable functions, which the constructor fills with the real services. A click on the notice
 * comes back through open(), which finds the session again by id.
 */
#include "windows/Notifier.hpp"

#include <glib.h>

#include <cstdio>
#include <filesystem>

#include "sessions/DetachedTarget.hpp"
#include "transcript/ChatLog.hpp"
#include "core/CoreEngine.hpp"
#include "phone/PhonePings.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Notices.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "windows/WindowContext.hpp"

namespace tarvish {
namespace {

// A trailing slash leaves filename() empty, so the parent is asked: "/home/you/site/" gives
// "site". For "/" both are empty and the whole path is returned.
std::string projectName(const SessionTable& table, const std::string& sessionId) {
    auto session = table.session(sessionId);
    if (!session) return "your project";
    std::string name = std::filesystem::path(session->project).filename().string();
    if (name.empty()) name = std::filesystem::path(session->project).parent_path().filename().string();
    return name.empty() ? session->project : name;
}

// Every notice is a new one: the id carries the time with its fraction.
std::string noticeId(const std::string& sessionId) {
    char when[64];
    // The clock counts microseconds, so six decimals keep them all: 1700000000123456 becomes
    // "1700000000.123456".
    std::snprintf(when, sizeof when, "%.6f", static_cast<double>(g_get_real_time()) / 1e6);
    return "done-" + sessionId + "-" + when;
}

}  // namespace

Notifier& Notifier::shared() {
    static Notifier notifier;
    return notifier;
}

Notifier::Notifier() {
    post = [](const Notice& n) {
        return Notices::send({n.id, n.title, n.body, std::string("app.") + openAction, n.sessionId});
    };
    say = [](VoiceCategory category, const std::optional<std::string>& fallback) {
        return VoiceLines::play(category, fallback);
    };
    ping = [](const std::string& t, const std::string& body) { PhonePings::send(t, body); };
}

void Notifier::arm(const std::string& sessionId, bool speak, const std::optional<std::string>& about) {
    armed[sessionId] = Arming{speak, about};
}

void Notifier::claudeStopped(WindowContext& windows, const std::string& sessionId) {
    auto found = armed.find(sessionId);
    if (found == armed.end()) return;
    Arming arming = found->second;
    // Erased before the work is queued, so a second stop arriving before notify() runs finds
    // nothing; the copy above outlives the entry.
    armed.erase(found);
    std::weak_ptr<WindowContext> weak = windows.weak_from_this();
    MainQueue::post([this, weak, sessionId, arming] {
        if (auto w = weak.lock()) notify(*w, sessionId, arming);
    });
}

void Notifier::notify(WindowContext& windows, const std::string& sessionId, const Arming& arming) {
    const std::string project = projectName(windows.table, sessionId);
    Notice notice{noticeId(sessionId), title, "In " + project + ". Click to go back.", sessionId};
    // A notice that could not be shown is only traced; the voice line and the ping below still go
    // out.
    if (!post || !post(notice)) trace("notify: no desktop notice for session " + sessionId.substr(0, 8));

    if (arming.speak && say) {
        VoiceCategory category = VoiceLines::finished(arming.about);
        auto session = windows.table.session(sessionId);
        if (auto path = session ? session->transcriptPath() : std::nullopt) {
            CoreEngine& engine = windows.engine;
            auto failed = [&engine](const std::string& text) { return engine.string("stepFailed", {text}) == "1"; };
            // A failed last turn overrides the category chosen from `about`. Without a session or
            // a transcript path that category stands.
            if (ChatLog::lastTurnEndedInFailure(*path, failed, transcriptTail)) category = VoiceCategory::broke;
        }
        say(category, "Claude is done in " + project + ".");
    }
    if (PhonePings::linked() && ping) ping(title, "In " + project + ".");
}

void Notifier::open(WindowContext& windows, const std::optional<std::string>& sessionId) {
    // The session may have closed since the notice was posted, so a missing id or session ends
    // here quietly.
    if (!sessionId) return;
    auto session = windows.table.session(*sessionId);
    if (!session) return;
    // A session in an outside terminal stays there: its pane is brought to the user instead.
    if (session->detached) return session->detached->show();
    windows.tabs.select(*session);
    if (raiseWindow) raiseWindow();
}

}  // namespace tarvish
