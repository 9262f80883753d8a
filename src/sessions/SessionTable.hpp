#pragma once
// SessionTable: the open sessions and their bar controllers, by session id, with what the rest
// of the application reads about them: the tab order, the active tab, the recently activated
// tabs, each session's published bar, and the privacy rule over the open projects (mayLook).
// It holds and answers; opening, activating and closing tabs is done by the application, which
// owns the one table and writes it through the operations below. The bars are rebuilt from the
// core script here (refreshBars), when the application says the script reported a change.
//
// Sessions and bar controllers are held by shared_ptr here and by weak_ptr everywhere else.
// Main thread only. Tests build a table of their own and adopt the sessions they make.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Privacy.hpp"
#include "platform/Published.hpp"
#include "platform/PublishedMap.hpp"

namespace tarvish {

class CoreEngine;
class Session;
class SessionUI;
struct BarModel;

class SessionTable {
public:
    SessionTable();
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    std::shared_ptr<Session> session(const std::string& id) const;
    std::shared_ptr<SessionUI> ui(const std::string& id) const;
    // Every open session (own tabs and outside terminals) and bar controller, by session id.
    std::vector<std::shared_ptr<Session>> allSessions() const;
    std::vector<std::shared_ptr<SessionUI>> allUis() const;
    std::size_t size() const { return sessions_.size(); }
    bool empty() const { return sessions_.empty(); }
    // Takes a session into the tables, with its bar controller when it has one (a session
    // already there is replaced). Nothing is started.
    void adopt(std::shared_ptr<Session> session, std::shared_ptr<SessionUI> controller = nullptr);
    // Drops a session and its bar controller from the tables without closing anything.
    void drop(const std::string& id);

    // The project folder of every session (tabs and outside terminals), standardised.
    std::vector<std::string> sessionProjects() const;
    // The same for the application's own tabs only.
    std::vector<std::string> openedProjects() const;
    // The privacy rule over the open projects: the path lies inside the project of an open
    // session, and inside an own tab's project when it is in a guarded place.
    bool mayLook(const std::string& path) const;
    // The guarded places mayLook applies (this user's; tests give a home of their own).
    Privacy::Places privacyPlaces = Privacy::places();

    // The first open session (by id) that runs on that terminal device; null when none.
    std::shared_ptr<Session> sessionOnTty(const std::string& tty) const;
    // Some outside-terminal session has a bar window.
    bool hasFloatingBars() const;
    // The sessions with a bar window, and those following the given transcript, by id.
    std::vector<std::string> floatingIds() const;
    std::vector<std::string> followersOf(const std::string& transcript) const;

    // Claude Code runs in the session: its bar says so.
    bool claudeActive(const std::string& sessionId) const;
    // The active session, when activeId names an open one.
    std::shared_ptr<Session> active() const;
    // Makes the session the active one and the most recently activated.
    void markActive(const std::string& id);
    // Takes the id out of the tab order and the recently activated tabs.
    void forget(const std::string& id);

    // Rebuilds every session's bar from the core script, each session noting whether Claude
    // was active in it, and publishes `bars` only when some bar differs: true when it did.
    bool refreshBars(CoreEngine& engine);
    // The same for the given tabs only: each open one's bar is published on its own when it
    // differs. The ids whose bar changed, in order.
    std::vector<std::string> refreshBars(CoreEngine& engine, const std::set<std::string>& tabs);

    // Published values notify their observers on change.
    PublishedMap<std::string, BarModel> bars;        // session id → its bar
    Published<std::optional<std::string>> activeId;  // may name a closed session: look it up
    Published<std::vector<std::string>> order;       // tab order; own tabs only
    Published<std::vector<std::string>> recentTabs;  // most recently activated first

private:
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::map<std::string, std::shared_ptr<SessionUI>> uis_;
};

}  // namespace tarvish
