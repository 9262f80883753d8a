#pragma once
// NewProject: project briefs handed over by URL (tarvishmac://open-brief?...). This is the part
// the application delegate needs: reading a brief out of a URL, and the hook that opens one.
// The setup work fills in opening (asking the user, writing the project, starting Claude Code).
// Main thread.
#include <functional>
#include <optional>
#include <string>

namespace tarvish {

class AppState;
class CoreEngine;

namespace NewProject {

struct LorvaneBrief {
    std::string name;
    std::string folder;
    std::string templateId;
    std::string claudeMD;
    std::string prompt;
    bool operator==(const LorvaneBrief&) const = default;
};

// A brief when the URL's scheme is tarvishmac, its host open-brief, and its query items
// `claude` (not empty) and `prompt` are base64url text ("-" and "_" for "+" and "/", padding
// optional) that decodes to UTF-8; the folder is the core script's projectFolder of the `folder`
// item, else of the name; the name defaults to "new-project". None for every other URL.
std::optional<LorvaneBrief> lorvaneBrief(const std::string& url, CoreEngine& engine);

// Opens a brief: asks the user and starts the project. Set by the setup work; until then the
// brief is only traced.
extern std::function<void(AppState&, const LorvaneBrief&)> openLorvaneBrief;

}  // namespace NewProject
}  // namespace tarvish
