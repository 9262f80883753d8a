// PluginFiles on small fixture homes built by each test: the marketplace and install files as
// Claude Code 2.1.348 writes them, and the edge cases of the reading rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "plugins/PluginFiles.hpp"

namespace tarvish {
namespace {

using test::TempDir;
using test::writeFile;

// A home with a marketplace folder "mk" (installLocation) and helpers to fill it.
struct Home {
    TempDir dir;
    std::string home() const { return dir.path(); }
    std::string plugins() const { return home() + "/.claude/plugins"; }
    std::string market() const { return home() + "/mk"; }

    void known(const std::string& json) const { writeFile(plugins() + "/known_marketplaces.json", json); }
    void marketplace(const std::string& json) const { writeFile(market() + "/.claude-plugin/marketplace.json", json); }
    void installedFile(const std::string& json) const { writeFile(plugins() + "/installed_plugins.json", json); }
    void settings(const std::string& json) const { writeFile(home() + "/.claude/settings.json", json); }
    void knownFolder() const {
        known(R"({"mk":{"source":{"source":"directory","path":")" + market() + R"("},"installLocation":")" +
              market() + R"("}})");
    }
};

const PluginInfo* named(const std::vector<PluginInfo>& list, const std::string& name) {
    for (const auto& p : list)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string> titles(const std::vector<PluginInfo>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.title);
    return out;
}

TEST(PluginFiles, EmptyHomeFindsNothing) {
    Home h;
    auto snap = PluginFiles::load(h.home());
    EXPECT_FALSE(snap.claudeFound);
    EXPECT_TRUE(snap.marketplaces.empty() && snap.installed.empty() && snap.available.empty());

    // The executable alone makes Claude Code found, with empty lists.
    writeFile(h.home() + "/.local/bin/claude", "#!/bin/sh\n");
    ::chmod((h.home() + "/.local/bin/claude").c_str(), 0755);
    snap = PluginFiles::load(h.home());
    EXPECT_TRUE(snap.claudeFound);
    EXPECT_TRUE(snap.marketplaces.empty() && snap.installed.empty() && snap.available.empty());
}

TEST(PluginFiles, MarketplaceOffersAndInstalledPlugins) {
    Home h;
    h.knownFolder();
    h.marketplace(R"({"name":"mk","metadata":{"pluginRoot":"plugins"},"plugins":[
        {"name":"fmt","source":"fmt","description":"Formats","category":"productivity","author":{"name":"Ann"}},
        {"name":"dot","source":"./dot","displayName":"Dotty"},
        {"name":"up","source":"../up"},
        {"name":"repo","source":{"source":"github","repo":"a/b"}},
        {"name":""},
        {"description":"nameless"},
        {"name":"inst","source":"./inst","defaultEnabled":false},
        {"name":"empty","source":"./empty"}]})");
    // pluginRoot plugins + fmt → plugins/fmt; ./dot stays dot.
    writeFile(h.market() + "/plugins/fmt/commands/a.md", "a");
    writeFile(h.market() + "/dot/SKILL.md", "s");
    writeFile(h.market() + "/up/commands/a.md", "a");
    std::string installPath = h.plugins() + "/cache/mk/inst/1.0.0";
    writeFile(installPath + "/.claude-plugin/plugin.json", R"({"description":"From manifest","version":"0.9"})");
    writeFile(installPath + "/agents/x.md", "x");
    h.installedFile(R"({"version":2,"plugins":{
        "inst@mk":[{"scope":"project","installPath":"/nowhere","version":"0.1"},
                   {"scope":"user","installPath":")" + installPath + R"(","version":"1.0.0"}],
        "empty@mk":[],
        "projonly@elsewhere":[{"scope":"project","installPath":"/gone"}],
        "bare":[{"installPath":"/gone"}]}})");
    h.settings(R"({"enabledPlugins":{"projonly@elsewhere":false}})");

    auto snap = PluginFiles::load(h.home());
    EXPECT_TRUE(snap.claudeFound);  // the plugins folder exists
    ASSERT_EQ(snap.marketplaces.size(), 1u);
    EXPECT_EQ(snap.marketplaces[0].source, h.market());
    EXPECT_EQ(snap.marketplaces[0].count, 6);  // the two nameless entries are not counted

    EXPECT_EQ(titles(snap.available), (std::vector<std::string>{"Dotty", "fmt", "repo", "up"}));
    const auto* fmt = named(snap.available, "fmt");
    ASSERT_TRUE(fmt && fmt->counts);
    EXPECT_EQ(fmt->counts->commands, 1);
    EXPECT_EQ(fmt->author, "Ann");
    EXPECT_EQ(fmt->category, "productivity");
    EXPECT_TRUE(fmt->enabled && !fmt->installed);
    const auto* dot = named(snap.available, "dot");
    ASSERT_TRUE(dot && dot->counts);
    EXPECT_EQ(dot->counts->skills, 1);                   // the plugin is itself one skill
    EXPECT_FALSE(named(snap.available, "up")->counts);    // ".." in its source
    EXPECT_FALSE(named(snap.available, "repo")->counts);  // not a text source
    EXPECT_FALSE(named(snap.available, "empty"));         // listed as installed with no record

    EXPECT_EQ(titles(snap.installed), (std::vector<std::string>{"bare", "inst", "projonly"}));
    const auto* inst = named(snap.installed, "inst");
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->scope, "user");  // the user record wins over an earlier project one
    EXPECT_EQ(inst->version, "1.0.0");
    EXPECT_EQ(inst->description, "From manifest");
    EXPECT_FALSE(inst->enabled);  // the entry's defaultEnabled false, no enabledPlugins key
    ASSERT_TRUE(inst->counts);
    EXPECT_EQ(inst->counts->agents, 1);
    const auto* proj = named(snap.installed, "projonly");
    EXPECT_EQ(proj->scope, "project");
    EXPECT_FALSE(proj->enabled);
    EXPECT_FALSE(proj->counts);  // its folder is gone
    const auto* bare = named(snap.installed, "bare");
    EXPECT_EQ(bare->marketplace, "");
    EXPECT_TRUE(bare->enabled);
}

// A marketplace of thousands is counted, not kept: the load keeps a bounded number of offered
// plugins (and every installed one, wherever it stands in the list).
TEST(PluginFiles, AHugeMarketplaceIsCountedNotKept) {
    Home h;
    h.knownFolder();
    const size_t total = PluginFiles::mostKept + 1500;  // and "tricky"
    std::string plugins;
    for (size_t i = 0; i < total; ++i)
        plugins += (i ? "," : "") + std::string(R"({"name":"p)") + std::to_string(i) + R"(","description":"Plugin )" +
                   std::to_string(i) + R"(","source":"./p)" + std::to_string(i) + R"("})";
    // Brackets, quotes and escapes inside texts; the metadata after the list still applies.
    plugins = R"({"name":"tricky","description":"Has ] and } and \" and \\ in it","source":"t"},)" + plugins;
    h.marketplace(R"({"name":"mk","plugins":[)" + plugins + R"(],"metadata":{"pluginRoot":"./lib"},"owner":{"name":"x"}})");
    const std::string last = "p" + std::to_string(total - 1) + "@mk";
    h.installedFile(R"({"version":2,"plugins":{")" + last + R"(":[{"scope":"user","installPath":"/gone"}]}})");

    auto snap = PluginFiles::load(h.home());
    ASSERT_EQ(snap.marketplaces.size(), 1u);
    EXPECT_EQ(snap.marketplaces[0].count, static_cast<int>(total + 1));
    EXPECT_EQ(snap.available.size(), PluginFiles::mostKept);
    EXPECT_EQ(snap.moreAvailable, total - PluginFiles::mostKept);
    const auto* tricky = named(snap.available, "tricky");
    ASSERT_TRUE(tricky);
    EXPECT_EQ(tricky->description, "Has ] and } and \" and \\ in it");
    ASSERT_EQ(snap.installed.size(), 1u);
    EXPECT_EQ(snap.installed[0].id(), last);
    EXPECT_EQ(snap.installed[0].description, "Plugin " + std::to_string(total - 1));  // its entry was kept
}

TEST(PluginFiles, ManifestFilesAsInstallLocation) {
    struct Case {
        const char* name;
        std::string location;  // relative to the home
    };
    for (const Case& c : {Case{"a .json path", "m/list.json"}, Case{"a file without .json", "m/mk"}}) {
        SCOPED_TRACE(c.name);
        Home h;
        std::string location = h.home() + "/" + c.location;
        writeFile(location, R"({"plugins":[{"name":"a","source":"./a"},{"name":"b"}]})");
        writeFile(h.home() + "/m/a/commands/x.md", "x");
        h.known(R"({"mk":{"source":{"url":"https://example.test/m.json"},"installLocation":")" + location + R"("}})");
        auto snap = PluginFiles::load(h.home());
        ASSERT_EQ(snap.marketplaces.size(), 1u);
        EXPECT_EQ(snap.marketplaces[0].source, "https://example.test/m.json");
        EXPECT_EQ(snap.marketplaces[0].count, 2);
        ASSERT_EQ(snap.available.size(), 2u);
        EXPECT_FALSE(snap.available[0].counts);  // no marketplace folder is recorded
    }
}

TEST(PluginFiles, BrokenFilesReadAsEmpty) {
    Home h;
    h.known(R"({"z":{"installLocation":42},"a":"not an object","m":{"source":{"repo":7},"installLocation":"/none"}})");
    h.installedFile("not json");
    // A FIFO in place of the settings would wait for a writer forever: it is refused.
    ASSERT_EQ(::mkfifo((h.home() + "/.claude/settings.json").c_str(), 0600), 0);
    auto snap = PluginFiles::load(h.home());
    ASSERT_EQ(snap.marketplaces.size(), 3u);
    EXPECT_EQ(snap.marketplaces[0].name, "a");  // plain text order of the keys
    EXPECT_EQ(snap.marketplaces[1].source, "m");  // a source that is not text gives the name
    for (const auto& m : snap.marketplaces) EXPECT_EQ(m.count, 0);
    EXPECT_TRUE(snap.installed.empty() && snap.available.empty());
}

TEST(PluginFiles, CountsWhatAPluginBrings) {
    TempDir d;
    const std::string p = d.path();
    writeFile(p + "/skills/one/SKILL.md", "s");
    writeFile(p + "/skills/two/SKILL.md", "s");
    writeFile(p + "/skills/notes.txt", "n");
    writeFile(p + "/extra/SKILL.md", "s");
    writeFile(p + "/commands/a.md", "a");
    writeFile(p + "/commands/README.md", "r");
    writeFile(p + "/commands/.hidden/b.md", "b");
    writeFile(p + "/commands/c.txt", "c");
    writeFile(p + "/commands/sub/d.md", "d");
    writeFile(p + "/agents/x.md", "x");
    writeFile(p + "/hooks/hooks.json", R"({"hooks":{"PreToolUse":[],"Stop":[]}})");
    writeFile(p + "/more-hooks.json", R"({"hooks":{"Stop":[],"SessionStart":[]}})");
    writeFile(p + "/.mcp.json", R"({"mcpServers":{"db":{},"web":{}}})");
    writeFile(p + "/servers.json", R"({"mcpServers":{"web":{},"files":{}}})");
    writeFile(p + "/.lsp.json", R"({"ts":{}})");
    // A link loop inside a counted folder: the walk must end.
    std::filesystem::create_directory_symlink(p + "/commands", p + "/commands/sub/loop");

    auto manifest = *JSONValue::parse(
        R"({"skills":"./extra","hooks":["more-hooks.json",{"Notification":[]}],"mcpServers":["servers.json","x.mcpb"]})");
    auto entry = *JSONValue::parse(R"({"skills":["skills"],"hooks":{"UserPromptSubmit":[]},"mcpServers":{"db":{}}})");
    auto c = PluginFiles::counts(p, manifest, entry);
    EXPECT_EQ(c.skills, 3);    // two in skills/, one in extra/; skills/ named again is not added twice
    EXPECT_EQ(c.commands, 2);  // a.md and sub/d.md
    EXPECT_EQ(c.agents, 1);
    EXPECT_EQ(c.hooks, 5);     // PreToolUse, Stop, SessionStart, Notification, UserPromptSubmit
    EXPECT_EQ(c.mcp, 4);       // db, web, files, x.mcpb
    EXPECT_EQ(c.lsp, 1);

    // A manifest's commands object counts its keys; an empty skills folder counts 0 even with a
    // SKILL.md beside it.
    TempDir e;
    writeFile(e / "skills/.keep", "");
    writeFile(e / "SKILL.md", "s");
    auto c2 = PluginFiles::counts(e.path(), *JSONValue::parse(R"({"commands":{"a":{},"b":{}}})"), JSONValue::object());
    EXPECT_EQ(c2.skills, 0);
    EXPECT_EQ(c2.commands, 2);
}

// A plugin is anyone's folder: links and paths that lead out of it are not followed (a commands
// folder linked to / would otherwise walk the whole file system), links that stay inside are.
TEST(PluginFiles, CountsStayInsideThePluginsFolder) {
    TempDir d;
    const std::string p = d / "plugin";
    const std::string outside = d / "outside";
    writeFile(outside + "/a.md", "a");
    writeFile(outside + "/b.md", "b");
    writeFile(outside + "/one/SKILL.md", "s");
    writeFile(outside + "/hooks.json", R"({"hooks":{"Stop":[]}})");
    writeFile(outside + "/mcp.json", R"({"mcpServers":{"db":{}}})");
    writeFile(p + "/real-agents/x.md", "x");
    std::filesystem::create_directories(p + "/hooks");
    std::filesystem::create_directory_symlink("/", p + "/commands");
    std::filesystem::create_directory_symlink(p + "/real-agents", p + "/agents");  // stays inside
    std::filesystem::create_directory_symlink(outside, p + "/skills");
    std::filesystem::create_symlink(outside + "/hooks.json", p + "/hooks/hooks.json");
    std::filesystem::create_symlink(outside + "/mcp.json", p + "/.mcp.json");

    auto c = PluginFiles::counts(p, JSONValue::object(), JSONValue::object());
    EXPECT_EQ(c, (PluginCounts{.agents = 1}));

    // Manifest paths that climb out, or name a place elsewhere, count nothing either.
    auto manifest = *JSONValue::parse(R"({"commands":["../outside", ")" + outside + R"("],"agents":"../outside",)" +
                                      R"("skills":"../outside","hooks":"../outside/hooks.json","mcpServers":"../outside/mcp.json"})");
    EXPECT_EQ(PluginFiles::counts(p, manifest, JSONValue::object()), PluginCounts{});
}

TEST(PluginFiles, ChipsAndTitleOrder) {
    EXPECT_TRUE(PluginCounts{}.chips().empty());
    PluginCounts c{.skills = 3, .commands = 1, .hooks = 1, .mcp = 2, .lsp = 1};
    EXPECT_EQ(c.chips(), (std::vector<std::string>{"3\u00A0skills", "1\u00A0command", "1\u00A0hook",
                                                   "2\u00A0MCP\u00A0servers", "1\u00A0language\u00A0server"}));

    Home h;
    h.knownFolder();
    h.marketplace(R"({"plugins":[{"name":"b","displayName":"beta"},{"name":"a","displayName":"Alpha"},
                                  {"name":"g","displayName":"gamma"}]})");
    EXPECT_EQ(titles(PluginFiles::load(h.home()).available), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST(PluginFiles, SampleSnapshot) {
    const auto& s = PluginFiles::sample();
    EXPECT_TRUE(s.claudeFound);
    EXPECT_EQ(s.installed.size(), 2u);
    EXPECT_EQ(s.available.size(), 3u);
    ASSERT_EQ(s.marketplaces.size(), 1u);
    EXPECT_EQ(s.marketplaces[0].count, 6);
    EXPECT_FALSE(s.installed[1].enabled);
    EXPECT_TRUE(s.installed[1].name.size() > 4 && s.installed[1].name.substr(s.installed[1].name.size() - 4) == "-lsp");
}

}  // namespace
}  // namespace tarvish
