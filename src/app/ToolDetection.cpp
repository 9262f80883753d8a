// Tool detection: which of the catalogue's command-line programs are installed and which of
// the tools' telltale files lie in the user's recent project folders. The core script decides
// from both which tools apply. The work alternates between the main thread (script calls,
// privacy rule, publishing) and Background (the history read, program look-ups, file checks).
#include <sys/stat.h>

#include <regex>
#include <set>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"

namespace tarvish {

namespace {

constexpr int historyProjectLimit = 50;
constexpr std::size_t scannedFolders = 10;
constexpr std::size_t publishedFolders = 8;
constexpr double lookupTimeoutSeconds = 5;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool AppState::isProgramName(const std::string& name) {
    static const std::regex allowed("^[A-Za-z0-9._+-]+$");
    return std::regex_match(name, allowed);
}

bool AppState::programInstalled(const std::string& name) {
    if (!isProgramName(name)) return false;
    // The name is the shell's positional argument, never part of the command line.
    std::vector<std::string> argv = Shell::lookupShell();
    argv.insert(argv.end(), {"command -v \"$1\" >/dev/null 2>&1", "tarvish", name});
    ShellResult r = Shell::runArgv(argv, std::nullopt, std::nullopt, {}, lookupTimeoutSeconds);
    return r.status == 0;
}

AppState::DetectionRules AppState::detectionRules(const std::vector<ToolInfo>& catalogue) {
    DetectionRules rules;
    std::set<std::string> clis, files;
    for (const auto& tool : catalogue) {
        if (!tool.detect || !tool.detect->isObject()) continue;
        if (auto cli = tool.detect->stringAt("cli"); cli && isProgramName(*cli) && clis.insert(*cli).second)
            rules.clis.push_back(*cli);
        if (auto list = (*tool.detect)["files"]; list && list->arrayItems())
            for (const auto& f : *list->arrayItems())
                if (auto name = f.string(); name && files.insert(*name).second) rules.files.push_back(*name);
    }
    return rules;
}

void AppState::detectEnvironment() {
    auto rules = detectionRules(tools.get());
    std::weak_ptr<AppState> weak = weak_from_this();
    Background::run([weak, rules, path = claudeHistory] {
        std::string history = readClaudeHistory(path);
        MainQueue::post([weak, rules, history = std::move(history)] {
            auto app = weak.lock();
            if (!app) return;
            std::vector<std::string> kept;
            for (const auto& folder : app->engine_->recentProjects(history, historyProjectLimit))
                if (app->mayLook(folder) && exists(folder)) kept.push_back(folder);
            Background::run([weak, rules, kept] {
                std::vector<std::string> installed;
                for (const auto& cli : rules.clis)
                    if (programInstalled(cli)) installed.push_back(cli);
                std::map<std::string, std::vector<std::string>> found;
                for (std::size_t i = 0; i < kept.size() && i < scannedFolders; ++i) {
                    auto& names = found[kept[i]];
                    for (const auto& name : rules.files)
                        if (exists(kept[i] + "/" + name)) names.push_back(name);
                }
                MainQueue::post([weak, installed, found, kept] {
                    auto app = weak.lock();
                    if (!app) return;
                    app->detectedTools.set(app->engine_->detectTools(installed, found));
                    std::vector<std::string> recent(kept.begin(),
                                                    kept.begin() + std::min(kept.size(), publishedFolders));
                    app->recentProjects.set(std::move(recent));
                });
            });
        });
    });
}

std::optional<ToolInfo> AppState::tool(const std::string& id) const {
    for (const auto& t : tools.get())
        if (t.id == id) return t;
    return std::nullopt;
}

void AppState::resetPresets(const std::string& toolId) {
    const auto* members = presetOverrides.get().objectItems();
    if (!members) return;
    JSONValue::Object next = *members;
    next.erase(toolId);
    presetOverrides.force(JSONValue(std::move(next)));
    saveConfig();
}

}  // namespace tarvish
