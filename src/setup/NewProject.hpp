#pragma once
// NewProject turns a template's answers, or a brief handed over by URL
// (tarvishmac://open-brief?...), into a project folder and starts Claude Code in it: where new
// projects go, a free folder name, the project's files (CLAUDE.md, .gitignore, Claude's first
// prompt in .tarvish/prompt.md), remembering the project, its tab and one usage event.
// Stateless functions; main thread (files are small and written in place).
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

class CoreEngine;
struct NewProjectContext;

namespace NewProject {

struct LorvaneBrief {
    std::string name;        // may be empty
    std::string folder;      // one plain folder name, never empty ("new-project" at worst)
    std::string templateId;  // may be empty
    std::string claudeMD;    // never empty
    std::string prompt;      // may be empty
    bool operator==(const LorvaneBrief&) const = default;
};

// The six lines every new project's .gitignore holds.
extern const char* const gitignore;

// The folder new projects go in: the parent folder most known projects share (ties: the one
// that sorts first), leaving out the home folder itself and "/"; else ~/Documents.
std::string parent(const std::vector<std::string>& projects, const std::string& home);
std::string parent(const std::vector<std::string>& projects);
// <parent>/<name>, else <parent>/<name>-2, -3, ...: the first path where nothing exists yet.
std::string freeFolder(const std::string& name, const std::string& parent);
// A name that stays one entry inside its folder: not empty, ".", "..", and no "/" or NUL.
bool plainName(const std::string& name);

// Asks the core script for the template's project and makes it; none on success, else the
// message to show.
std::optional<std::string> start(NewProjectContext& context, const std::string& templateId, const JSONValue::Object& answers);
// Makes the folder <wanted>, or the first free <wanted>-2, -3, ... at this moment (each made
// exclusively, so two projects started at once never share a folder), and returns 0 with the
// folder made, else the errno.
int claimFolder(const std::string& wanted, std::string& made);
// Makes a new folder as claimFolder does and in it .tarvish, writes the files that have a plain name directly inside the folder,
// the prompt to .tarvish/prompt.md, remembers the project, opens its tab running claude (with
// the prompt when there is one) and records "global.new-project.<usage>". None on success, else
// "Couldn't make the folder <path>: <reason>" (and nothing after the failed write happens).
std::optional<std::string> write(NewProjectContext& context, const std::string& wanted, const std::map<std::string, std::string>& files,
                                 const std::string& prompt, const std::string& usage);
// The tab's start command for a project with or without a first prompt.
std::string startCommand(const std::string& prompt);

// A brief when the URL is exactly tarvishmac://open-brief with a query whose "claude" item is
// base64url of non-empty UTF-8 text and whose "prompt" item, when present, is base64url of
// UTF-8 text. Items are split here: the first of a name counts, "+" stays "+". The folder is the
// core script's projectFolder of "folder" (or of "name" when "folder" is empty).
std::optional<LorvaneBrief> lorvaneBrief(const std::string& url, CoreEngine& engine);
// The items of a URL query, in order, percent-decoded ("+" kept); for tests.
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& query);

// The question the brief's alert asks and its informative text (for the folder chosen).
std::string briefQuestion(const LorvaneBrief& brief);
std::string briefDetail(const std::string& folder, const std::string& home);
// "lorvane.<template>", or "lorvane.brief" without a template.
std::string briefUsage(const LorvaneBrief& brief);
// Makes the brief's project in a new folder as write does (the user said yes): CLAUDE.md,
// .gitignore, prompt.
std::optional<std::string> writeBrief(NewProjectContext& context, const LorvaneBrief& brief, const std::string& folder);

// Asking the user, done by the window layer: shows the question with "Start building" (default)
// and "Cancel" and calls back once with the answer; and shows a failure (title, text). Without
// them (no display) a brief is traced and not made.
struct Alerts {
    std::function<void(const std::string& message, const std::string& detail, std::function<void(bool start)> answered)> ask;
    std::function<void(const std::string& message, const std::string& detail)> fail;
};
Alerts& alerts();

// Opens a brief: picks the free folder, asks, and makes the project on "Start building".
// A variable so that tests of the launch order can watch which briefs are opened.
extern std::function<void(NewProjectContext&, const LorvaneBrief&)> openLorvaneBrief;

// The questions a card asks with these extras ticked: every element of its "fields", except an
// object whose text "extra" is not ticked. Card order.
std::vector<JSONValue> formFields(const JSONValue& card, const std::set<std::string>& ticked);

}  // namespace NewProject
}  // namespace tarvish
