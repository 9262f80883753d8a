// Tool detection: ToolDetection's look-ups, and AppState's run of them. The work alternates
// between the main thread (script calls, privacy rule, publishing) and Background (the history
// read, program look-ups, file checks).
#include "app/ToolDetection.hpp"

#include <sys/stat.h>

#include <algorithm>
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
// One list of folders is cut twice: look() checks the first 10 for files, publish() passes on the
// first 8. With 12 folders kept, numbers 9 and 10 count for detection but are not published, and
// the last two are not used.
constexpr std::size_t scannedFolders = 10;
constexpr std::size_t publishedFolders = 8;
constexpr double lookupTimeoutSeconds = 5;

// stat follows links, so a link whose target is gone counts as missing. Files and folders both
// count as present.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Letters, digits and . _ + - only. Checked by hand rather than with a static pattern: the
// looks run on worker threads, and a static is destroyed at exit while one may still be running.
bool ToolDetection::isProgramName(const std::string& name) {
    // The empty test is needed because all_of is true for an empty string.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '+' || c == '-';
    });
}

bool ToolDetection::programInstalled(const std::string& name) {
    if (!isProgramName(name)) return false;
    // The name is the shell's positional argument, never part of the command line.
    std::vector<std::string> argv = Shell::lookupShell();
    // The word before name fills $0, so that name arrives as $1.
    argv.insert(argv.end(), {"command -v \"$1\" >/dev/null 2>&1", "tarvish", name});
    // look() runs the look-ups one after another, each with its own 5 seconds: four that run out
    // can hold the worker for about 20.
    ShellResult r = Shell::runArgv(argv, std::nullopt, std::nullopt, {}, lookupTimeoutSeconds);
    return r.status == 0;
}

// The sets only weed out repeats, while the vectors keep the order of the catalogue. Two tools
// that name the same file give one entry, so it is checked once per folder.
ToolDetection::Rules ToolDetection::rules(const std::vector<ToolInfo>& catalogue) {
    Rules rules;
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

ToolDetection::Findings ToolDetection::look(const Rules& rules, const std::vector<std::string>& folders) {
    Findings out;
    for (const auto& cli : rules.clis)
        if (programInstalled(cli)) out.installed.push_back(cli);
    for (std::size_t i = 0; i < folders.size() && i < scannedFolders; ++i) {
        // Indexing creates the entry, so a checked folder in which nothing is found is still
        // reported, with an empty list.
        auto& names = out.files[folders[i]];
        for (const auto& name : rules.files)
            if (exists(folders[i] + "/" + name)) names.push_back(name);
    }
    return out;
}

void ToolDetection::publish(std::set<std::string> tools, const std::vector<std::string>& folders) {
    detected.set(std::move(tools));
    recentProjects.set(std::vector<std::string>(folders.begin(),
                                                folders.begin() + std::min(folders.size(), publishedFolders)));
}

// The rules and the history path are copied before the first hop, so the workers read copies and
// not the live state. Each return to the main thread locks the weak pointer and gives up if the
// state is gone.
void AppState::detectEnvironment() {
    auto rules = ToolDetection::rules(tools.get());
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
                auto findings = ToolDetection::look(rules, kept);
                MainQueue::post([weak, findings = std::move(findings), kept] {
                    auto app = weak.lock();
                    if (!app) return;
                    app->toolDetection_->publish(app->engine_->detectTools(findings.installed, findings.files), kept);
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

// Changes a copy of the overrides, then replaces the whole value and saves. Nothing happens when
// the stored value is not an object; an id without overrides still leads to a save.
void AppState::resetPresets(const std::string& toolId) {
    const auto* members = presetOverrides.get().objectItems();
    if (!members) return;
    JSONValue::Object next = *members;
    next.erase(toolId);
    presetOverrides.force(JSONValue(std::move(next)));
    saveConfig();
}

}  // namespace tarvish
