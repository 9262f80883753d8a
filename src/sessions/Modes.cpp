#include "sessions/Modes.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "transcript/ChatLog.hpp"
#include "core/BarModel.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/InputDraft.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"

namespace fs = std::filesystem;

namespace tarvish::Modes {

namespace {

constexpr const char* flagPrefix = "listen-";
constexpr const char* interruptKey = "\x1b";
constexpr const char* shiftTab = "\x1b[Z";
constexpr const char* submitKey = "\r";
constexpr double firstRelease = 0.2;     // s until the first kept message is typed
constexpr double releaseSpacing = 0.6;   // s between kept messages
constexpr double releaseSubmit = 0.1;    // s from a kept message to its Enter
constexpr double shownFor = 120;         // s a handed-over message shows at most
constexpr double modeRecheck = 0.35;     // s from a Shift-Tab to reading the footer again
constexpr double modeRedrawLimit = 3;    // s a Shift-Tab may take to show before it counts as lost
constexpr double sendNowGap = 0.06;      // s from Ctrl-X to Ctrl-S

std::map<std::string, std::vector<Held>> kept;       // not typed yet
std::map<std::string, std::vector<Held>> released;   // typed, not yet in the transcript
std::weak_ptr<SessionContext> applicationSessions;
std::weak_ptr<SessionContext> sessionsOverride;

std::shared_ptr<SessionContext> sessions() {
    if (auto s = sessionsOverride.lock()) return s;
    return applicationSessions.lock();
}

std::shared_ptr<Session> lookUp(const std::string& id) {
    auto s = sessions();
    return s ? s->table.session(id) : nullptr;
}

std::string shortId(const std::string& id) { return id.substr(0, 8); }

std::string newId() {
    char* uuid = g_uuid_string_random();  // lower case
    std::string id = std::string(flagPrefix) + uuid;
    g_free(uuid);
    return id;
}

// Split at white space, join with one space.
std::string normalised(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

void setApplicationSessions(std::weak_ptr<SessionContext> s) { applicationSessions = std::move(s); }

void useSessions(std::weak_ptr<SessionContext> s) { sessionsOverride = std::move(s); }

std::string listenFlag(const std::string& session) {
    std::string name;
    for (int32_t i = 0; i < static_cast<int32_t>(session.size());) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(session.data(), i, static_cast<int32_t>(session.size()), c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c) || c == '-'))
            name.append(session, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
    return Paths::runDir() + "/" + flagPrefix + name;
}

bool listening(const std::string& session) { return ::access(listenFlag(session).c_str(), F_OK) == 0; }

void setListen(bool on, const std::string& session) {
    const std::string flag = listenFlag(session);
    if (listening(session) == on) return;
    std::error_code ec;
    fs::create_directories(Paths::runDir(), ec);
    auto target = lookUp(session);
    if (on) {
        int fd = ::open(flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        // Claude is working: stop it, so that what it does next waits for the user.
        if (auto context = sessions(); target && context && !target->detached && context->table.claudeActive(session)) target->typeKeys(interruptKey);
    } else {
        fs::remove(flag, ec);
        release(session);
    }
    trace(std::string("listen only ") + (on ? "on" : "off") + " session=" + shortId(session));
}

void hold(const std::string& session, const std::string& text) {
    std::string t = Text::trim(text);
    if (t.empty()) return;
    kept[session].push_back(Held{newId(), std::move(t), MainQueue::now(), std::nullopt});
}

std::vector<Held> held(const std::string& session) {
    auto found = kept.find(session);
    return found == kept.end() ? std::vector<Held>{} : found->second;
}

void release(const std::string& session) {
    auto found = kept.find(session);
    if (found == kept.end()) return;
    std::vector<Held> messages = std::move(found->second);
    kept.erase(found);
    if (messages.empty()) return;
    auto target = lookUp(session);
    if (!target) return;  // the tab is gone: its kept messages go with it

    const double now = MainQueue::now();
    for (auto& m : messages) m.handed = now;
    auto& list = released[session];
    list.insert(list.end(), messages.begin(), messages.end());

    std::weak_ptr<Session> weak = target;
    for (size_t i = 0; i < messages.size(); ++i) {
        const double at = firstRelease + releaseSpacing * static_cast<double>(i);
        const std::string text = messages[i].text;
        MainQueue::afterDetached(at, [weak, text] {
            auto s = weak.lock();
            if (!s || !s->canType()) return;
            if (s->typingTarget().keepsLineBreaks()) {
                s->paste(text);
            } else {
                // Without bracketed paste a line break would be Enter: one line instead.
                std::string line = text;
                std::replace(line.begin(), line.end(), '\n', ' ');
                s->paste(line);
            }
        });
        MainQueue::afterDetached(at + releaseSubmit, [weak] {
            auto s = weak.lock();
            if (s) s->typeKeys(submitKey);
        });
    }
    trace("listen only: " + std::to_string(messages.size()) + " kept message(s) to Claude session=" +
          shortId(session));
}

void markReleasedForCheck(const std::string& session) {
    std::vector<Held> messages;
    if (auto found = kept.find(session); found != kept.end()) {
        messages = std::move(found->second);
        kept.erase(found);
    }
    const double now = MainQueue::now();
    auto& list = released[session];
    for (auto& m : messages) {
        m.handed = now;
        list.push_back(std::move(m));
    }
}

std::vector<Held> shown(const std::string& session, const std::vector<std::string>& logged) {
    std::vector<std::string> remaining;
    for (const auto& t : logged) remaining.push_back(normalised(t));

    const double now = MainQueue::now();
    std::vector<Held> stillShown;
    if (auto found = released.find(session); found != released.end()) {
        for (const auto& m : found->second) {
            const double age = m.handed ? now - *m.handed : 0;
            if (age >= shownFor) continue;
            const std::string text = normalised(Text::trim(ChatLog::withoutPasteTags(m.text)));
            auto match = std::find(remaining.begin(), remaining.end(), text);
            if (match != remaining.end()) {
                remaining.erase(match);  // one logged text accounts for one message
                continue;
            }
            stillShown.push_back(m);
        }
        if (stillShown.empty()) released.erase(found);
        else found->second = stillShown;
    }
    std::vector<Held> out = held(session);
    out.insert(out.end(), stillShown.begin(), stillShown.end());
    return out;
}

void clearListen() {
    kept.clear();
    released.clear();
    std::error_code ec;
    std::vector<fs::path> flags;
    for (const auto& entry : fs::directory_iterator(Paths::runDir(), ec))
        if (entry.path().filename().string().rfind(flagPrefix, 0) == 0) flags.push_back(entry.path());
    for (const auto& f : flags) fs::remove(f, ec);
}

std::string claudeMode(const std::vector<std::string>& rows) {
    std::optional<size_t> lastRule;
    for (size_t r = 0; r < rows.size(); ++r)
        if (InputDraft::isRuleText(rows[r])) lastRule = r;
    size_t from = lastRule ? *lastRule + 1 : (rows.size() > 3 ? rows.size() - 3 : 0);
    std::string footer;
    for (size_t r = from; r < rows.size(); ++r) footer += (r == from ? "" : " ") + rows[r];
    footer = lower(footer);
    if (footer.find("plan mode on") != std::string::npos) return "plan";
    if (footer.find("auto mode on") != std::string::npos) return "auto";
    if (footer.find("accept edits on") != std::string::npos) return "edits";
    return "normal";
}

namespace {

// After a Shift-Tab: reads the footer until it shows another mode than before the press, then
// presses again if that is not the mode wanted. A busy Claude Code redraws its footer late; a
// second press before the first one shows would step past the mode. A press that shows nothing
// for modeRedrawLimit counts as lost, and the next try presses again.
void afterModePress(std::weak_ptr<Session> weak, std::string mode, std::string before, int tries, double waited) {
    MainQueue::afterDetached(modeRecheck, [weak, mode = std::move(mode), before = std::move(before), tries, waited] {
        auto s = weak.lock();
        if (!s || !s->canType()) return;
        const double now = waited + modeRecheck;
        if (claudeMode(s->screenRows()) == before && now < modeRedrawLimit) {
            afterModePress(weak, mode, before, tries, now);
            return;
        }
        setClaudeMode(mode, *s, tries - 1);
    });
}

}  // namespace

void setClaudeMode(const std::string& mode, Session& session, int tries) {
    if (session.detached || tries < 1) return;
    std::string before = claudeMode(session.screenRows());
    if (before == mode) return;
    session.typeKeys(shiftTab);
    afterModePress(session.weak_from_this(), mode, std::move(before), tries, 0);
}

void sendNow(Session& session) {
    session.typeKeys("\x18");  // Ctrl-X
    std::weak_ptr<Session> weak = session.weak_from_this();
    MainQueue::afterDetached(sendNowGap, [weak] {
        auto s = weak.lock();
        if (s && s->canType()) s->typeKeys("\x13");  // Ctrl-S
    });
    trace("send now session=" + shortId(session.id));
}

}  // namespace tarvish::Modes
