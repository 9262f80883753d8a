#pragma once
// ButtonStore holds the custom buttons in their three scopes: the user's (buttons.json in the
// data folder), each project's (<project>/.tarvish/buttons.json, each button carrying its
// "project" member in memory) and the session-only ones. It reads and writes their files; the
// core script parses and serialises the lists. Handing the whole set to the script is the
// owner's (pushButtons), as is counting usage.
//
// A button joins a store in memory only after its file was written: a button kept only in
// memory would vanish at quit while the user believes it saved.
//
// One instance, owned by the application state for the whole process and handed out by
// reference; main thread only.
#include <map>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class CoreEngine;
struct BarItem;

class ButtonStore {
public:
    explicit ButtonStore(CoreEngine& engine) : engine_(engine) {}
    ButtonStore(const ButtonStore&) = delete;
    ButtonStore& operator=(const ButtonStore&) = delete;

    const std::vector<JSONValue>& user() const { return user_; }
    const std::vector<JSONValue>& session() const { return session_; }
    // The folder's project buttons (empty when none are loaded).
    const std::vector<JSONValue>& project(const std::string& folder) const;
    // The project buttons of every loaded folder, by folder path.
    std::vector<JSONValue> allProjects() const;

    // (Re)reads the user's file; an unusable file leaves the store empty (reported once).
    void loadUser();
    // (Re)reads the folder's project file.
    void loadProject(const std::string& folder);

    // Stores the button in its "scope": "user" and "project" (into projectFolder) are written
    // to their file first, anything else stays with the session. The button keeps its id.
    Status add(const JSONValue& button, const std::string& projectFolder);
    // Adds the buttons to the user's store, each scoped "user", in one write.
    Status addUser(const std::vector<JSONValue>& buttons);
    // Drops the session-only buttons that belong to the session.
    void dropSession(const std::string& sessionId);

    // A command a repository's buttons file put on the bar runs unseen only once the user has
    // reviewed and run that exact command from that project: true for a runCommand item of a
    // project button whose (project, command) pair is not trusted yet.
    bool needsReview(const BarItem& item) const;
    // The user ran the item's command from its card: its project buttons' pairs become trusted.
    void trustReviewed(const BarItem& item);

    // A store replaced whole, without touching any file (the hook's session buttons; tests).
    void setUser(std::vector<JSONValue> list) { user_ = std::move(list); }
    void setProject(const std::string& folder, std::vector<JSONValue> list) { projects_[folder] = std::move(list); }
    void setSession(std::vector<JSONValue> list) { session_ = std::move(list); }
    void forgetProjects() { projects_.clear(); }

private:
    // The projects whose buttons file holds the item's button with the item's command.
    std::vector<std::string> projectsOf(const BarItem& item) const;

    CoreEngine& engine_;
    std::vector<JSONValue> user_;
    std::map<std::string, std::vector<JSONValue>> projects_;  // folder path → buttons
    std::vector<JSONValue> session_;
};

}  // namespace tarvish
