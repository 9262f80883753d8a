// PluginsModel: the wording of failures (with real Claude Code 2.1.348 lines), the source check,
// and the commands run through a fake `claude` that records its argv (the real one is in
// PluginsRealTest).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "core/BarModel.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "plugins/PluginsModel.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr const char* notFound = "Couldn't find that. It may have moved or been renamed.";
constexpr const char* noClaude = "Claude Code isn't on this computer, so plugins can't be changed here.";
constexpr const char* unreachable = "Couldn't reach it. Check your connection and try again.";

TEST(PluginsModel, PlainSentences) {
    struct Case {
        const char* name;
        std::string output;
        int status;
        std::string expected;
    };
    const std::string longLine(500, 'x');
    const Case cases[] = {
        {"red error", "\x1b[31mError: Plugin not found\x1b[0m", 1, notFound},
        {"127 beats already", "already there", 127, noClaude},
        {"shell without claude", "bash: line 1: claude: command not found", 1, noClaude},
        {"--yes beats not found", "not found; pass --yes to run it", 1,
         "This one runs its own setup step. Install it from Claude with /plugin so you can check it first."},
        {"ENOTFOUND", "request failed\ngetaddrinfo ENOTFOUND github.com", 1, unreachable},
        {"not found before network", "Plugin not found: network-x", 1, notFound},
        {"mark and message", "Installing…\n\u2718\n\n  Marketplace file is broken  \n\n", 1,
         "Marketplace file is broken"},
        {"empty", "", 1, "That didn't work. Try again in a moment."},
        {"long line", longLine, 1, longLine.substr(0, 160)},
        {"error: prefix any case", "ERROR: disk full", 1, "disk full"},
        // Claude Code 2.1.348's own lines.
        {"2.1.348 not in marketplace",
         "\u2718 Failed to install plugin \"nosuch@testmk\": Plugin \"nosuch\" not found in marketplace \"testmk\". "
         "Your local copy may be out of date \u2014 try `claude plugin marketplace update testmk`.",
         1, notFound},
        {"2.1.348 already enabled",
         "\u2718 Failed to enable plugin \"alpha@testmk\": Plugin \"alpha@testmk\" is already enabled at user scope", 1,
         "That's already done."},
        {"2.1.348 add without network",
         "\u2718 Failed to add marketplace: Fetching the marketplace from GitHub failed on both attempts. HTTPS "
         "(https://github.com/owner/repo.git): Failed to clone marketplace repository: Network error or timeout while "
         "cloning repository.\nfatal: unable to access 'https://github.com/owner/repo.git/': Could not resolve host: "
         "github.com",
         1, unreachable},
        {"2.1.348 bad shorthand", "\u2718 '-x/y' is not a valid GitHub owner/repo shorthand.", 1,
         "'-x/y' is not a valid GitHub owner/repo shorthand."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsModel::plain(c.output, c.status), c.expected);
    }
}

TEST(PluginsModel, ValidSource) {
    struct Case {
        const char* raw;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"anthropics/claude-plugins", "anthropics/claude-plugins"},
        {"  owner/repo \n", "owner/repo"},
        {"github.com/owner/repo", "https://github.com/owner/repo"},
        {"https://example.com/m.json", "https://example.com/m.json"},
        {"git@github.com:o/r.git", "git@github.com:o/r.git"},
        {"ssh://git@host/r", "ssh://git@host/r"},
        {"-x/y", "-x/y"},  // passed after "--", so never taken for an option
        {"two words", std::nullopt},
        {"owner/repo\u00A0x", std::nullopt},
        {"", std::nullopt},
        {"/home/me/market", std::nullopt},
        {"owner/repo/extra", std::nullopt},
        {"http://example.com/m.json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(PluginsModel::validSource(c.raw), c.expected);
    }
    // A marketplace in a folder of this computer: by its full path, or from the home folder.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "market/.claude-plugin");
    EXPECT_EQ(PluginsModel::validSource(" " + dir / "market" + " "), dir / "market");
    EXPECT_EQ(PluginsModel::validSource(dir / "missing"), std::nullopt);
    const std::string home = Paths::home();
    if (dir.path().rfind(home + "/", 0) == 0)
        EXPECT_EQ(PluginsModel::validSource("~" + (dir / "market").substr(home.size())), dir / "market");
}

// A home whose `claude` is a script: it records its argv and working folder, then does what the
// test wrote into `behaviour`.
struct FakeClaude {
    TempDir home;
    std::string log() const { return home / "argv.log"; }
    explicit FakeClaude(const std::string& behaviour = "exit 0") {
        std::string script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s|' \"$a\"; done; echo; } >> '" + log() +
                             "'\n" + behaviour + "\n";
        writeFile(home / ".local/bin/claude", script);
        ::chmod((home / ".local/bin/claude").c_str(), 0755);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string all = readFile(log());
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
};

PluginInfo plugin(const std::string& name, bool installed = false, std::string scope = "user") {
    PluginInfo p;
    p.name = name;
    p.title = name;
    p.marketplace = "mk";
    p.installed = installed;
    p.scope = std::move(scope);
    return p;
}

bool finish(PluginsModel& model) {
    return MainQueue::runUntil([&] { return !model.working.get(); }, 30);
}

TEST(PluginsModel, CommandsAreArgvsRunInTheHome) {
    FakeClaude fake;
    auto model = PluginsModel::create({}, PluginsModel::Tab::installed, {}, fake.home.path());
    model->install(plugin("it's"));
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->note.get(), "Installed it's. It's ready next time Claude starts.");
    EXPECT_FALSE(model->noteIsError.get());
    model->confirmRemove.set(std::string("it's@mk"));
    model->remove(plugin("it's", true, "project"));
    EXPECT_FALSE(model->confirmRemove.get());
    ASSERT_TRUE(finish(*model));
    model->setEnabled(plugin("a", true), false);
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->note.get(), "a is off.");
    model->setEnabled(plugin("a", true), true);
    ASSERT_TRUE(finish(*model));
    model->source.set(" -x/y ");
    model->addMarketplace();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->note.get(), "Added. Its plugins are in Discover.");
    EXPECT_EQ(model->source.get(), "");
    EXPECT_EQ(model->tab.get(), PluginsModel::Tab::discover);

    const std::string home = fake.home.path();
    EXPECT_EQ(fake.lines(), (std::vector<std::string>{
                                home, "plugin|install|--|it's@mk|",
                                home, "plugin|uninstall|-s|project|--|it's@mk|",
                                home, "plugin|disable|-s|user|--|a@mk|",
                                home, "plugin|enable|-s|user|--|a@mk|",
                                home, "plugin|marketplace|add|--|-x/y|",
                            }));
}

TEST(PluginsModel, OneCommandAtATime) {
    FakeClaude fake("sleep 1");
    auto model = PluginsModel::create({}, PluginsModel::Tab::discover, {}, fake.home.path());
    model->install(plugin("first"));
    model->install(plugin("second"));
    model->source.set("o/r");
    model->addMarketplace();
    EXPECT_EQ(model->working.get(), std::optional<std::string>("first@mk"));
    EXPECT_EQ(model->note.get(), "Working\u2026");
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->source.get(), "o/r");
    ASSERT_EQ(fake.lines().size(), 2u);
    EXPECT_EQ(fake.lines()[1], "plugin|install|--|first@mk|");
}

TEST(PluginsModel, FailuresAreWordedAndKeepTheAddTab) {
    FakeClaude fake("printf '\\033[31m\\342\\234\\230 Failed to add marketplace: Plugin not found\\033[0m\\n' >&2; exit 1");
    auto model = PluginsModel::create({}, PluginsModel::Tab::add, {}, fake.home.path());
    model->source.set("owner/repo");
    model->addMarketplace();
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->note.get(), notFound);
    EXPECT_TRUE(model->noteIsError.get());
    EXPECT_EQ(model->source.get(), "owner/repo");
    EXPECT_EQ(model->tab.get(), PluginsModel::Tab::add);

    model->source.set("two words");
    model->addMarketplace();
    EXPECT_FALSE(model->working.get());
    EXPECT_EQ(model->note.get(), "Type a GitHub name like owner/repo, a link, or a folder on this computer.");
    EXPECT_EQ(fake.lines().size(), 2u);  // nothing more ran
}

TEST(PluginsModel, WithoutClaudeTheShellAnswers127) {
    TempDir home;
    auto argv = PluginsModel::commandArgv(std::nullopt, {"plugin", "install", "--", "a@b"});
    ASSERT_GE(argv.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(argv.end() - 6, argv.end()),
              (std::vector<std::string>{"exec claude \"$@\"", "claude", "plugin", "install", "--", "a@b"}));
    auto model = PluginsModel::create({}, PluginsModel::Tab::installed, {}, home.path());
    model->install(plugin("a"));
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(model->note.get(), noClaude);
    EXPECT_TRUE(model->noteIsError.get());
}

TEST(PluginsModel, ReloadPublishesOnlyChanges) {
    TempDir home;
    writeFile(home / ".claude/plugins/known_marketplaces.json", "{}");
    auto model = PluginsModel::create(PluginFiles::load(home.path()), PluginsModel::Tab::installed, {}, home.path());
    int published = 0;
    model->snap.changed().connect([&](const PluginSnapshot&) { ++published; });
    model->reload();
    MainQueue::runUntil([] { return false; }, 1.5);
    EXPECT_EQ(published, 0);
    writeFile(home / ".claude/plugins/known_marketplaces.json", R"({"m":{"installLocation":"/none"}})");
    model->reload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return published == 1; }, 10));
    EXPECT_EQ(model->snap.get().marketplaces.size(), 1u);
}

TEST(PluginsModel, FoundMatchesOfferedPluginsOnly) {
    PluginSnapshot snap;
    auto lint = plugin("checker");
    lint.description = "Runs Lint on save";
    auto git = plugin("github");
    git.title = "GitHub";
    auto other = plugin("other");
    auto installed = plugin("linty", true);
    snap.available = {git, lint, other};
    snap.installed = {installed};
    auto model = PluginsModel::create(snap, PluginsModel::Tab::discover);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : model->found()) out.push_back(p.name);
        return out;
    };
    model->query.set("  lint ");
    EXPECT_EQ(names(), std::vector<std::string>{"checker"});
    model->query.set("git");
    EXPECT_EQ(names(), std::vector<std::string>{"github"});
    model->query.set("   ");
    EXPECT_EQ(names().size(), 3u);
}

TEST(PluginsModel, SuccessTellsEveryRunningClaude) {
    FakeClaude fake;
    auto table = std::make_shared<SessionTable>();
    BarModel running;
    running.claudeActive = true;
    table->bars.set({{"s1", running}, {"s2", BarModel{}}});
    for (const char* id : {"s1", "s2"})  // queues live on sessions
        table->adopt(std::make_shared<Session>(id, fake.home.path(), std::weak_ptr<SessionContext>()));
    auto model = PluginsModel::create({}, PluginsModel::Tab::discover, table, fake.home.path());
    model->install(plugin("fmt"));
    ASSERT_TRUE(finish(*model));
    EXPECT_EQ(table->session("s1")->takeForClaude(),
              std::vector<std::string>{"I installed the fmt plugin. Its commands and skills load next time you start."});
    EXPECT_TRUE(table->session("s2")->takeForClaude().empty());
}

}  // namespace
}  // namespace tarvish
