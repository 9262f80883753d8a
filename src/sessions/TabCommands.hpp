#pragma once
// TabCommands: what a session, its bar or a subsystem above them asks of the application's tabs:
// open one, bring one forward, close one, continue an outside terminal's chat in a tab, open a
// project. Owned here, where the asking starts; the application implements it (it alone opens
// windows and tells the core script). Tests of a session give a fake that records the requests.
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class Session;

class TabCommands {
public:
    virtual ~TabCommands() = default;

    // Opens a tab working in `project`, starting `command` once its shell reports its folder.
    virtual std::shared_ptr<Session> newSession(const std::string& project,
                                                std::optional<std::string> command = std::nullopt,
                                                std::map<std::string, std::string> env = {}) = 0;
    virtual void select(Session& session) = 0;        // activate, then focus its terminal on the next turn
    virtual void activate(Session& session) = 0;      // make it the active one, focus untouched
    virtual void closeTab(Session& session) = 0;      // close and choose the next active tab
    virtual void closeSession(Session& session) = 0;  // close, the active tab untouched
    // Continues the outside session's chat in a new tab of the application.
    virtual void moveToApp(const std::string& sessionId) = 0;
    // Brings forward a tab working in the folder (with Claude Code running in it, withClaude),
    // else opens a new one there that starts Claude Code.
    virtual void openProject(const std::string& folder, bool withClaude) = 0;
};

}  // namespace tarvish
