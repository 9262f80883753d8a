/*
 * Keeps sessions and their bar controllers in two maps under the same ids, and answers lookups and
 * scans over them; the maps are sorted, so lists come out in id order. The published values change
 * separately: drop leaves them alone, forget takes an id out of the two tab lists, and active
 * looks its id up again, so a dropped session gives null. Both forms of refreshBars carry the
 * engine's answers into the published bars and into each session's lastClaudeActive.
 */
#include "sessions/SessionTable.hpp"

#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

// Constructor and destructor are defined here because the header only forward-declares BarModel,
// Session and SessionUI, while this file includes their full types.
SessionTable::SessionTable() = default;
SessionTable::~SessionTable() = default;

std::shared_ptr<Session> SessionTable::session(const std::string& id) const {
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

std::shared_ptr<SessionUI> SessionTable::ui(const std::string& id) const {
    auto found = uis_.find(id);
    return found == uis_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Session>> SessionTable::allSessions() const {
    std::vector<std::shared_ptr<Session>> out;
    for (const auto& [id, s] : sessions_) out.push_back(s);
    return out;
}

std::vector<std::shared_ptr<SessionUI>> SessionTable::allUis() const {
    std::vector<std::shared_ptr<SessionUI>> out;
    for (const auto& [id, controller] : uis_) out.push_back(controller);
    return out;
}

void SessionTable::adopt(std::shared_ptr<Session> session, std::shared_ptr<SessionUI> controller) {
    if (!session) return;
    // The id is copied out first: the next line moves the pointer away, and the controller is
    // stored under the same id.
    const std::string id = session->id;
    sessions_[id] = std::move(session);
    if (controller) uis_[id] = std::move(controller);
}

void SessionTable::drop(const std::string& id) {
    sessions_.erase(id);
    uis_.erase(id);
}

std::vector<std::string> SessionTable::sessionProjects() const {
    std::vector<std::string> out;
    for (const auto& [id, s] : sessions_) out.push_back(Privacy::standardize(s->project));
    return out;
}

std::vector<std::string> SessionTable::openedProjects() const {
    std::vector<std::string> out;
    for (const auto& [id, s] : sessions_)
        if (!s->detached) out.push_back(Privacy::standardize(s->project));
    return out;
}

bool SessionTable::mayLook(const std::string& path) const {
    // Both project lists are rebuilt on every call, so a session's changed project or detached
    // state counts at once.
    return Privacy::mayLook(path, sessionProjects(), openedProjects(), privacyPlaces);
}

std::shared_ptr<Session> SessionTable::sessionOnTty(const std::string& tty) const {
    for (const auto& [id, s] : sessions_)
        if (s->tty == tty) return s;
    return nullptr;
}

bool SessionTable::hasFloatingBars() const {
    for (const auto& [id, s] : sessions_)
        if (s->floating) return true;
    return false;
}

std::vector<std::string> SessionTable::floatingIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, s] : sessions_)
        if (s->floating) ids.push_back(id);
    return ids;
}

std::vector<std::string> SessionTable::followersOf(const std::string& transcript) const {
    std::vector<std::string> ids;
    for (const auto& [id, s] : sessions_)
        if (s->followedTranscript == transcript) ids.push_back(id);
    return ids;
}

// Answers from the published bar, so it is as fresh as the last refreshBars; a session with no bar
// yet counts as not active.
bool SessionTable::claudeActive(const std::string& sessionId) const {
    auto bar = bars.get().find(sessionId);
    return bar != bars.get().end() && bar->second.claudeActive;
}

std::shared_ptr<Session> SessionTable::active() const {
    const auto& id = activeId.get();
    return id ? session(*id) : nullptr;
}

// With recent tabs a, b, c, marking c gives c, a, b. An id already in front leaves that list
// unset. The id is not checked against the open sessions.
void SessionTable::markActive(const std::string& id) {
    activeId.set(id);
    const auto& recent = recentTabs.get();
    if (!recent.empty() && recent.front() == id) return;
    std::vector<std::string> next{id};
    for (const auto& r : recent)
        if (r != id) next.push_back(r);
    recentTabs.set(std::move(next));
}

// Removes every occurrence and keeps the order of the rest; the session maps and activeId stay as
// they are.
void SessionTable::forget(const std::string& id) {
    auto without = [&](const std::vector<std::string>& list) {
        std::vector<std::string> out;
        for (const auto& x : list)
            if (x != id) out.push_back(x);
        return out;
    };
    order.set(without(order.get()));
    recentTabs.set(without(recentTabs.get()));
}

// The new map is built from open sessions only, so replacing the old one also removes the bars of
// dropped sessions.
bool SessionTable::refreshBars(CoreEngine& engine) {
    std::map<std::string, BarModel> next;
    for (const auto& [id, session] : sessions_) {
        BarModel bar = engine.bar(id);
        // Read before the bar is moved into the map, and noted even when no bar turns out to
        // differ.
        session->lastClaudeActive = bar.claudeActive;
        next.emplace(id, std::move(bar));
    }
    return bars.set(std::move(next));
}

std::vector<std::string> SessionTable::refreshBars(CoreEngine& engine, const std::set<std::string>& tabs) {
    std::vector<std::string> changed;
    for (const auto& id : tabs) {
        auto s = session(id);
        // An id with no open session is skipped, so no bar is published for it.
        if (!s) continue;
        BarModel bar = engine.bar(id);
        s->lastClaudeActive = bar.claudeActive;
        if (bars.setEntry(id, std::move(bar))) changed.push_back(id);
    }
    return changed;
}

}  // namespace tarvish
