// ToolDetection's look-ups: which of the catalogue's programs are installed and which telltale
// files lie in the given folders. The look-ups block (Background); publish is main thread only.
#include "core/ToolDetection.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/ToolInfo.hpp"
#include "platform/Shell.hpp"

namespace tarvish {

namespace {

constexpr std::size_t scannedFolders = 10;
constexpr std::size_t publishedFolders = 8;
constexpr double lookupTimeoutSeconds = 5;

}  // namespace

bool ToolDetection::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Letters, digits and . _ + - only. Checked by hand rather than with a static pattern: the
// looks run on worker threads, and a static is destroyed at exit while one may still be running.
bool ToolDetection::isProgramName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '+' || c == '-';
    });
}

bool ToolDetection::programInstalled(const std::string& name) {
    if (!isProgramName(name)) return false;
    // The name is the shell's positional argument, never part of the command line.
    std::vector<std::string> argv = Shell::lookupShell();
    argv.insert(argv.end(), {"command -v \"$1\" >/dev/null 2>&1", "tarvish", name});
    ShellResult r = Shell::runArgv(argv, std::nullopt, std::nullopt, {}, lookupTimeoutSeconds);
    return r.status == 0;
}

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

}  // namespace tarvish
