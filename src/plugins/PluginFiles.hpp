#pragma once
// PluginFiles reads what Claude Code's own files say about its plugins and marketplaces into one
// immutable PluginSnapshot, counts what each plugin brings, and finds the `claude` executable.
// It only ever reads: every change goes through Claude Code's command line (PluginsModel).
// Nothing is cached except the login shell's answer for `claude` (asked on Background, kept
// under a lock). load() and counts() touch no shared state and run on any thread; two loads may
// run at once. A plugin is counted only inside its own folder: links and ".." paths that lead
// out of it are not followed, walks never descend into a link and stop after a bounded number
// of entries, so neither a link loop nor a folder linked to / can keep a load going.
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

// What one plugin brings; each count 0 or more.
struct PluginCounts {
    int skills = 0;
    int commands = 0;
    int agents = 0;
    int hooks = 0;
    int mcp = 0;  // MCP servers
    int lsp = 0;  // language servers

    // One chip per count above 0, in the order of the fields: "3 skills", "1 hook"; every blank
    // inside a chip is a no-break space, so a chip never wraps.
    std::vector<std::string> chips() const;
    bool operator==(const PluginCounts&) const = default;
};

// One plugin, installed or offered. Its identity is name@marketplace, Claude Code's own key.
struct PluginInfo {
    std::string name;
    std::string title;        // its display name, else name
    std::string description;  // empty when there is none
    std::string marketplace;  // empty for an installed key without "@"
    std::optional<std::string> author;
    std::optional<std::string> category;
    std::optional<std::string> version;
    std::optional<PluginCounts> counts;  // none when its folder could not be looked at
    bool installed = false;
    bool enabled = true;                 // always true for a plugin that is only offered
    std::string scope = "user";

    std::string id() const { return name + "@" + marketplace; }
    bool operator==(const PluginInfo&) const = default;
};

struct PluginMarketplace {
    std::string name;
    std::string source;  // GitHub owner/repo, a URL or a path; else the name
    int count = 0;       // plugins with a name its manifest lists; 0 when it could not be read
    bool operator==(const PluginMarketplace&) const = default;
};

struct PluginSnapshot {
    bool claudeFound = false;                    // the executable or the plugins folder exists
    std::vector<PluginMarketplace> marketplaces;  // by name
    std::vector<PluginInfo> installed;            // by title
    std::vector<PluginInfo> available;            // offered and not installed, by title
    size_t moreAvailable = 0;  // offered and not installed past PluginFiles::mostKept, not read
    bool operator==(const PluginSnapshot&) const = default;
};

namespace PluginFiles {

// ~/.claude/plugins, worked out once.
const std::string& root();

// The offered plugins one load keeps, at most (in the marketplaces' order): a marketplace of
// tens of thousands is counted, not kept. Installed plugins are always kept.
constexpr size_t mostKept = 1000;

// Reads every file again. Any thread. The overload reads another home folder (tests, and a
// model that was given one).
PluginSnapshot load();
PluginSnapshot load(const std::string& home);

// Counts one plugin: its folder, its plugin manifest and its marketplace entry (either may be
// an empty object).
PluginCounts counts(const std::string& path, const JSONValue& manifest, const JSONValue& entry);

// A fixed snapshot for pictures and checks: one marketplace, two installed plugins and three
// offered ones.
const PluginSnapshot& sample();

}  // namespace PluginFiles
}  // namespace tarvish
