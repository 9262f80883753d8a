#pragma once
// A throw-away home for the real Claude Code's plugin commands: the installed `claude` linked as
// ~/.local/bin/claude (where PluginFiles finds it), no network traffic, and a marketplace folder
// made here with two plugins that bring commands, skills, agents, hooks and MCP servers. It reads
// back what Claude Code wrote, so a test can check that the window's snapshot agrees with it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "platform/Shell.hpp"
#include "platform/JSONValue.hpp"
#include "plugins/PluginFiles.hpp"

namespace tarvish::test {

class PluginsHome {
public:
    PluginsHome() {
        std::filesystem::create_directories(home() + "/.local/bin");
        if (!ClaudeCodePeer::executable().empty())
            std::filesystem::create_symlink(ClaudeCodePeer::executable(), home() + "/.local/bin/claude");
        // Every `claude` the tests start, the model's included, inherits this.
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        writeFile(home() + "/.claude.json", R"({"hasCompletedOnboarding":true})");
        makeMarketplace();
    }

    // Holds every `claude plugin install` the home's claude starts until openInstalls(): the link
    // becomes a script that waits for a file (two minutes at most), then runs the real claude.
    // A test that needs an install still running at a later step holds it instead of racing it.
    void holdInstalls() const {
        const std::string link = home() + "/.local/bin/claude";
        std::filesystem::remove(link);
        writeFile(link, "#!/bin/sh\n"
                        "if [ \"$1\" = plugin ] && [ \"$2\" = install ]; then\n"
                        "  n=0\n"
                        "  while [ ! -e '" + gate() + "' ] && [ $n -lt 2400 ]; do sleep 0.05; n=$((n + 1)); done\n"
                        "fi\n"
                        "exec '" + ClaudeCodePeer::executable() + "' \"$@\"\n");
        std::filesystem::permissions(link, std::filesystem::perms::owner_all);
    }
    void openInstalls() const { writeFile(gate(), ""); }

    std::string home() const { return root_ / "home"; }
    std::string market() const { return root_ / "market"; }
    static constexpr const char* marketName = "tarvish-test-market";

    // Runs the real claude in the home.
    ShellResult claude(std::vector<std::string> args) const {
        args.insert(args.begin(), home() + "/.local/bin/claude");
        return Shell::runArgv(args, home(), std::nullopt, {{"HOME", home()}}, 120);
    }

    // What Claude Code's files and its own list say is installed: id → switched on.
    std::map<std::string, bool> fromFiles() const {
        std::map<std::string, bool> out;
        auto installed = JSONValue::parse(readFile(home() + "/.claude/plugins/installed_plugins.json"));
        auto settings = JSONValue::parse(readFile(home() + "/.claude/settings.json"));
        if (installed)
            if (auto plugins = (*installed)["plugins"]; plugins && plugins->objectItems())
                for (const auto& [id, records] : *plugins->objectItems()) {
                    std::optional<bool> on;
                    if (settings)
                        if (auto map = (*settings)["enabledPlugins"]) on = map->boolAt(id);
                    out[id] = on.value_or(true);
                }
        return out;
    }
    std::map<std::string, bool> fromList() const {
        std::map<std::string, bool> out;
        auto r = claude({"plugin", "list", "--json"});
        auto list = JSONValue::parse(r.out);
        if (!list || !list->arrayItems()) return {{"<unreadable list>", false}};
        for (const auto& item : *list->arrayItems()) {
            std::string id = item.stringOr("id");
            // Built-in plugins are in no file; the window leaves them out.
            if (id.size() >= 8 && id.substr(id.size() - 8) == "@builtin") continue;
            out[id] = item.boolAt("enabled").value_or(false);
        }
        return out;
    }
    static std::map<std::string, bool> fromSnapshot(const PluginSnapshot& snap) {
        std::map<std::string, bool> out;
        for (const auto& p : snap.installed) out[p.id()] = p.enabled;
        return out;
    }

private:
    std::string gate() const { return root_ / "installs-may-run"; }
    void makeMarketplace() const {
        const std::string m = market();
        writeFile(m + "/.claude-plugin/marketplace.json", std::string(R"({"name":")") + marketName + R"(",
            "owner":{"name":"Tarvish tests"},
            "plugins":[
              {"name":"lint-kit","displayName":"Lint Kit","source":"./plugins/lint-kit",
               "description":"Lint checks before every commit","category":"development"},
              {"name":"notes","source":"./plugins/notes","description":"Keeps project notes",
               "author":{"name":"Nora"}}]})");
        for (const char* name : {"lint-kit", "notes"}) {
            std::string p = m + "/plugins/" + name;
            writeFile(p + "/.claude-plugin/plugin.json",
                      std::string(R"({"name":")") + name + R"(","version":"1.0.0","description":"The )" + name +
                          R"( plugin"})");
            writeFile(p + "/commands/run.md", "---\ndescription: run it\n---\nRun the check.\n");
            writeFile(p + "/commands/show.md", "---\ndescription: show it\n---\nShow the result.\n");
            writeFile(p + "/skills/first/SKILL.md", "---\nname: first\ndescription: a skill\n---\nDo it.\n");
            writeFile(p + "/agents/helper.md", "---\nname: helper\ndescription: helps\n---\nHelp.\n");
            writeFile(p + "/hooks/hooks.json",
                      R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"true"}]}]}})");
            writeFile(p + "/.mcp.json", R"({"mcpServers":{"local":{"command":"true"}}})");
        }
    }

    TempDir root_;
};

}  // namespace tarvish::test
