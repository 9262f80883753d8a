// Installing Claude Code's hooks, the tool link and the slash-command file into a throw-away
// home folder, with real files.
#include "app/HookInstall.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../TestSupport.hpp"

namespace tarvish {
namespace {

namespace fs = std::filesystem;

// Runs the installer against a temporary tree and judges it by its return value and by what is on
// disk afterwards. GoogleTest builds a new fixture object for each test, so SetUp lays out the
// home and resource folders again before each body. The helpers settings() and commands() read
// settings.json back from disk at each call, so they show the state after the latest install and
// must be called after it. The tests cover three layers: the hook entries in settings.json, the
// tool link, and the two calls that include linking the tool, installTerminalSetup and
// installCommand.
class HookInstallTest : public ::testing::Test {
protected:
    // Must stay the first member: places and settingsPath are built from it, and members are
    // initialised in the order of their declaration.
    test::TempDir dir;
    HookInstall::Places places{dir / "home", dir / "resources"};
    std::string settingsPath = dir / "home/.claude/settings.json";

    // Creates the .claude folder but no settings.json, so a test that writes none starts from the
    // missing-file case. The tool's exact text matters: ToolLinkReplacesOnlyWhatIsOurs writes the
    // same bytes elsewhere to pass a file off as our tool.
    void SetUp() override {
        fs::create_directories(dir / "home/.claude");
        test::writeFile(dir / "resources/integration/bin/tarvish", "#!/bin/sh\nthe tool\n");
        test::writeFile(dir / "resources/integration/claude-commands/tarvish.md", "# /tarvish\n");
    }
    // Text that does not parse gives a default JSONValue instead of an empty optional.
    JSONValue settings() { return JSONValue::parse(test::readFile(settingsPath)).value_or(JSONValue()); }
    // Takes the expected text from hookCommand itself, so a comparison with it shows that the
    // installer wrote that command, not that the quoting is right. The literal text is pinned
    // separately, for a plain home in NoSettingsFileGetsTheSevenEvents and for one with a quote in
    // HomeWithAQuoteIsQuotedSafely.
    std::string command(const std::string& sub) { return HookInstall::hookCommand(places.home, sub); }
    // The commands of every hook under one event, in order.
    std::vector<std::string> commands(const std::string& event) {
        // Group borders are lost here: two groups with one hook each look the same as one group
        // with two. An event that is missing or is not a list gives an empty result.
        std::vector<std::string> out;
        auto list = settings()["hooks"].value_or(JSONValue())[event];
        if (!list || !list->isArray()) return out;
        for (const auto& g : *list->arrayItems())
            for (const auto& h : *g["hooks"].value_or(JSONValue::array({})).arrayItems()) out.push_back(h.stringOr("command"));
        return out;
    }
};

// A missing file is treated as empty settings and gets created, unlike an existing file that holds
// "{}", which FilesThatYieldNoMembersAreLeftAlone expects to stay as it is.
TEST_F(HookInstallTest, NoSettingsFileGetsTheSevenEvents) {
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    JSONValue s = settings();
    ASSERT_EQ(s.objectItems()->size(), 1u);
    const JSONValue hooks = *s["hooks"];
    EXPECT_EQ(hooks.objectItems()->size(), 7u);
    // Seven events share five subcommands: hook-context and hook-notice serve two events each.
    const std::pair<const char*, const char*> table[] = {{"SessionStart", "hook-start"},
                                                         {"SessionEnd", "hook-end"},
                                                         {"UserPromptSubmit", "hook-context"},
                                                         {"PostToolUse", "hook-context"},
                                                         {"PreToolUse", "hook-gate"},
                                                         {"Stop", "hook-notice"},
                                                         {"SubagentStop", "hook-notice"}};
    for (auto [event, sub] : table) {
        SCOPED_TRACE(event);
        // The whole value is compared, so a second group, a second hook or an extra key such as a
        // matcher would fail the test, as would another time-out.
        JSONValue expected = JSONValue::array({JSONValue::object({{"hooks", JSONValue::array({JSONValue::object({
                                                                                {"type", "command"},
                                                                                {"command", command(sub)},
                                                                                {"timeout", 600},
                                                                            })})}})});
        EXPECT_EQ(hooks[event], expected);
    }
    EXPECT_EQ(command("hook-start"), "'" + places.home + "/.local/bin/tarvish' hook-start");
    // Written indented with sorted keys, "/" not escaped, private to the user.
    std::string text = test::readFile(settingsPath);
    // PostToolUse sorts before the other six names, so finding it directly under "hooks" shows the
    // key order, and the two and four spaces show the indentation.
    EXPECT_NE(text.find("\n  \"hooks\": {\n    \"PostToolUse\""), std::string::npos);
    // The C++ literal is a backslash followed by a slash, the escaped form that JSON permits but
    // the file should not contain.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    struct stat st {};
    ::stat(settingsPath.c_str(), &st);
    // The mask drops the file-type bits and leaves the permissions; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The second call still returns true although it has nothing to add: the result says that the
// hooks are in place, not that the file was changed.
TEST_F(HookInstallTest, SecondRunChangesNothing) {
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    std::string first = test::readFile(settingsPath);
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    EXPECT_EQ(test::readFile(settingsPath), first);
}

// Covers an empty object, broken JSON, an array and an empty file. The installer reports failure
// and keeps the bytes, so a settings file with a typing mistake is not replaced by one that holds
// just our hooks.
TEST_F(HookInstallTest, FilesThatYieldNoMembersAreLeftAlone) {
    for (const char* text : {"{}", "not json {", "[1,2]", ""}) {
        SCOPED_TRACE(text);
        test::writeFile(settingsPath, text);
        EXPECT_FALSE(HookInstall::installClaudeHooks(places));
        EXPECT_EQ(test::readFile(settingsPath), text);
    }
}

TEST_F(HookInstallTest, NoClaudeFolderIsNotCreated) {
    fs::remove_all(dir / "home/.claude");
    EXPECT_FALSE(HookInstall::installClaudeHooks(places));
    EXPECT_FALSE(fs::exists(dir / "home/.claude"));
}

// Each row gives the hooks already in the file and the commands expected under one event after the
// install.
TEST_F(HookInstallTest, ExistingEntriesTable) {
    // The path differs from command("hook-start") in its home folder, so the installer cannot
    // recognise its own hooks by comparing whole commands.
    const std::string other = "'/other/.local/bin/tarvish' hook-start";
    const JSONValue unrelated = JSONValue::object(
        {{"hooks", JSONValue::array({JSONValue::object({{"type", "command"}, {"command", "echo mine"}})})}});
    // One group holds a foreign command beside our old hook-stop. The rows that use it expect
    // "echo also" to disappear too, because the group is removed as a unit.
    const JSONValue oldStop = JSONValue::object(
        {{"hooks", JSONValue::array({JSONValue::object({{"type", "command"}, {"command", "echo also"}}),
                                     JSONValue::object({{"type", "command"}, {"command", "'/h/.local/bin/tarvish' hook-stop"}})})}});
    struct Row {
        const char* name;
        JSONValue hooks;
        std::string event;
        std::vector<std::string> expected;  // commands under the event afterwards; {} = event gone
    };
    const Row rows[] = {
        {"our tool under another home counts as installed",
         JSONValue::object({{"SessionStart", JSONValue::array({JSONValue::object(
                                                 {{"hooks", JSONValue::array({JSONValue::object(
                                                                {{"type", "command"}, {"command", other}})})}})})}}),
         "SessionStart", {other}},
        {"an unrelated group stays first",
         JSONValue::object({{"UserPromptSubmit", JSONValue::array({unrelated})}}), "UserPromptSubmit",
         {"echo mine", command("hook-context")}},
        {"old hook-stop group removed whole, our notice takes its place",
         JSONValue::object({{"Stop", JSONValue::array({oldStop})}}), "Stop", {command("hook-notice")}},
        {"unrelated Stop group stays first", JSONValue::object({{"Stop", JSONValue::array({unrelated, oldStop})}}), "Stop",
         {"echo mine", command("hook-notice")}},
        {"empty Stop list gets our notice", JSONValue::object({{"Stop", JSONValue::array({})}}), "Stop",
         {command("hook-notice")}},
        {"our Stop notice under another home counts as installed",
         JSONValue::object({{"Stop", JSONValue::array({JSONValue::object(
                                         {{"hooks", JSONValue::array({JSONValue::object(
                                                        {{"type", "command"}, {"command", "'/other/.local/bin/tarvish' hook-notice"}})})}})})}}),
         "Stop", {"'/other/.local/bin/tarvish' hook-notice"}},
        {"a helper's end is a notice too", JSONValue::object({{"SubagentStop", JSONValue::array({unrelated})}}),
         "SubagentStop", {"echo mine", command("hook-notice")}},
        {"an object instead of a list is replaced",
         JSONValue::object({{"PreToolUse", JSONValue::object({{"x", 1}})}}), "PreToolUse", {command("hook-gate")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Overwrites the file, so no row sees the result of the one before. The model member sits
        // beside the hooks to show that a rewrite keeps settings the installer does not own.
        test::writeFile(settingsPath, JSONValue::object({{"hooks", row.hooks}, {"model", "opus"}}).json());
        ASSERT_TRUE(HookInstall::installClaudeHooks(places));
        // Compares command texts alone: a time-out added to an existing group goes unnoticed here
        // and is checked in OurGroupWithoutATimeoutGetsOne.
        EXPECT_EQ(commands(row.event), row.expected);
        EXPECT_EQ(settings().stringOr("model"), "opus");
        if (row.expected.empty()) {
            EXPECT_FALSE(settings()["hooks"]->operator[](row.event).has_value());
        }
    }
}

// Claude Code cut our prompt hook after its default 30 s while the application was still
// waiting for the user: a group of ours without a time-out is brought up to date.
TEST_F(HookInstallTest, OurGroupWithoutATimeoutGetsOne) {
    JSONValue oldGroup = JSONValue::object(
        {{"hooks", JSONValue::array({JSONValue::object({{"type", "command"}, {"command", command("hook-context")}})})}});
    // A time-out that is already set, and differs from the installer's 600, tells filling in a
    // missing value apart from overwriting one.
    JSONValue userTimed = JSONValue::object({{"hooks", JSONValue::array({JSONValue::object(
                                                           {{"type", "command"}, {"command", command("hook-gate")}, {"timeout", 900}})})}});
    JSONValue oldStop = JSONValue::object(
        {{"hooks", JSONValue::array({JSONValue::object({{"type", "command"}, {"command", command("hook-notice")}})})}});
    test::writeFile(settingsPath, JSONValue::object({{"hooks", JSONValue::object({{"UserPromptSubmit", JSONValue::array({oldGroup})},
                                                                                  {"PreToolUse", JSONValue::array({userTimed})},
                                                                                  {"Stop", JSONValue::array({oldStop})}})}})
                                      .json());
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    auto hooks = *settings()["hooks"];
    // One entry means that the Stop group, too, was completed where it stood; a second group would
    // run the hook twice.
    ASSERT_EQ(hooks["Stop"]->arrayItems()->size(), 1u);
    EXPECT_EQ((*hooks["Stop"]->arrayItems())[0]["hooks"]->arrayItems()->at(0).numberAt("timeout"), 600);
    auto prompt = *hooks["UserPromptSubmit"];
    ASSERT_EQ(prompt.arrayItems()->size(), 1u);  // updated in place, not added twice
    EXPECT_EQ((*prompt.arrayItems())[0]["hooks"]->arrayItems()->at(0).numberAt("timeout"), 600);
    // The 900 survives: just a missing time-out is filled in.
    EXPECT_EQ((*hooks["PreToolUse"]->arrayItems())[0]["hooks"]->arrayItems()->at(0).numberAt("timeout"), 900);
}

TEST_F(HookInstallTest, OtherSettingsKeepTheirValues) {
    // The raw string needs its own delimiter j, because the text contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    test::writeFile(settingsPath, R"j({"permissions":{"allow":["Bash(ls:*)"]},"env":{"A":"1"},"enabledPlugins":{"p@m":true}})j");
    ::chmod(settingsPath.c_str(), 0644);
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    JSONValue s = settings();
    EXPECT_EQ(s["permissions"], JSONValue::parse(R"j({"allow":["Bash(ls:*)"]})j"));
    EXPECT_EQ(s["env"], JSONValue::parse(R"({"A":"1"})"));
    EXPECT_EQ(s["enabledPlugins"], JSONValue::parse(R"({"p@m":true})"));
    struct stat st {};
    ::stat(settingsPath.c_str(), &st);
    // The mode was set explicitly before the install, so the check does not depend on the umask.
    // The 0600 of a newly created file is not forced on an existing one.
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the user's own mode is kept
}

// Writing a new file and renaming it over settingsPath would replace the link and leave the linked
// file without hooks, so both ends are checked.
TEST_F(HookInstallTest, LinkedSettingsFileKeepsItsLink) {
    test::writeFile(dir / "dotfiles/claude-settings.json", R"({"model":"opus"})");
    fs::create_symlink(dir / "dotfiles/claude-settings.json", settingsPath);
    ASSERT_TRUE(HookInstall::installClaudeHooks(places));
    EXPECT_TRUE(fs::is_symlink(settingsPath));
    EXPECT_TRUE(JSONValue::parse(test::readFile(dir / "dotfiles/claude-settings.json"))->operator[]("hooks"));
}

// A home folder with a quote in it must neither break the command nor let the rest of the
// path run as shell text; our own-hook detection still recognises the command.
TEST_F(HookInstallTest, HomeWithAQuoteIsQuotedSafely) {
    // The quote would end the shell's quoting early, and the spaces and semicolon would then split
    // the path.
    HookInstall::Places odd{dir / "o'brien; touch pwned", places.resources};
    // The installer does not create .claude itself, so this second home needs its own.
    fs::create_directories(odd.home + "/.claude");
    ASSERT_TRUE(HookInstall::installClaudeHooks(odd));
    std::string cmd = HookInstall::hookCommand(odd.home, "hook-start");
    // A quote cannot be escaped inside single quotes, so the command closes them, adds an escaped
    // quote and opens them again: o'brien becomes o'\''brien. The C++ literal doubles the
    // backslash.
    EXPECT_EQ(cmd, "'" + dir.path() + "/o'\\''brien; touch pwned/.local/bin/tarvish' hook-start");
    ASSERT_TRUE(HookInstall::installClaudeHooks(odd));  // recognised: no second group
    auto s = JSONValue::parse(test::readFile(odd.home + "/.claude/settings.json"));
    EXPECT_EQ((*s)["hooks"]->operator[]("SessionStart")->arrayItems()->size(), 1u);

    // Run through a real shell, the quoted path is one word naming the tool.
    fs::create_directories(odd.home + "/.local/bin");
    // Echoes its first argument, so the output shows both that the path was found as one word and
    // that the subcommand arrived as $1.
    test::writeFile(odd.home + "/.local/bin/tarvish", "#!/bin/sh\necho \"ran $1\"\n");
    ::chmod((odd.home + "/.local/bin/tarvish").c_str(), 0755);
    // Changes into the temporary folder first, so a stray file with the relative name pwned would
    // land where the last check looks for it.
    std::string line = "cd '" + dir.path() + "' && " + cmd;
    FILE* p = ::popen(line.c_str(), "r");
    char buf[128] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(buf, n), "ran hook-start\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(HookInstallTest, TerminalSetupLinksCopiesAndWritesHooks) {
    ASSERT_TRUE(HookInstall::installTerminalSetup(places));
    std::string link = places.home + "/.local/bin/tarvish";
    ASSERT_TRUE(fs::is_symlink(link));
    // read_symlink gives the stored target without following it, so this compares the link's own
    // text.
    EXPECT_EQ(fs::read_symlink(link), places.resources + "/integration/bin/tarvish");
    EXPECT_EQ(test::readFile(places.home + "/.claude/commands/tarvish.md"), "# /tarvish\n");
    EXPECT_EQ(commands("PreToolUse"), std::vector<std::string>{command("hook-gate")});
    // Again: an old link of ours and the old slash-command file are replaced.
    fs::remove(link);
    // The old target does not exist, so its contents cannot identify it; the link is recognised by
    // its path.
    fs::create_symlink("/old/place/integration/bin/tarvish", link);
    test::writeFile(places.home + "/.claude/commands/tarvish.md", "old");
    ASSERT_TRUE(HookInstall::installTerminalSetup(places));
    EXPECT_EQ(fs::read_symlink(link), places.resources + "/integration/bin/tarvish");
    EXPECT_EQ(test::readFile(places.home + "/.claude/commands/tarvish.md"), "# /tarvish\n");
}

// Each row puts something at the link's place and tells whether linkTool may replace it. A file
// counts as ours by its bytes; a link counts by the bytes it leads to or, when it dangles, by its
// target path.
TEST_F(HookInstallTest, ToolLinkReplacesOnlyWhatIsOurs) {
    std::string link = places.home + "/.local/bin/tarvish";
    auto linkTo = [&](const std::string& target) {
        fs::create_directories(places.home + "/.local/bin");
        fs::create_symlink(target, link);
    };
    struct Row {
        const char* name;
        std::function<void()> prepare;
        bool replaced;
        // Expected error text when the tool is refused; it stays empty and unchecked in rows that
        // are replaced.
        std::string message;
    };
    const Row rows[] = {
        {"nothing there", [] {}, true, ""},
        {"a copy of our tool", [&] { test::writeFile(link, "#!/bin/sh\nthe tool\n"); }, true, ""},
        {"someone else's program", [&] { test::writeFile(link, "#!/bin/sh\nnot ours\n"); }, false,
         "~/.local/bin/tarvish is another program, so it was left as it is."},
        // Links: only one that leads to a tool of ours is replaced.
        {"a link to a moved copy's tool", [&] { linkTo("/gone/share/tarvish/integration/bin/tarvish"); }, true, ""},
        {"a link to a file with our tool's bytes",
         [&] {
             test::writeFile(dir / "elsewhere/tool", "#!/bin/sh\nthe tool\n");
             linkTo(dir / "elsewhere/tool");
         },
         true, ""},
        {"a link to someone else's program",
         [&] {
             test::writeFile(dir / "elsewhere/their-tarvish", "#!/bin/sh\nnot ours\n");
             linkTo(dir / "elsewhere/their-tarvish");
         },
         false, "~/.local/bin/tarvish is another program, so it was left as it is."},
        {"a dangling link of someone else", [&] { linkTo("/opt/other/bin/tarvish"); }, false,
         "~/.local/bin/tarvish is another program, so it was left as it is."},
        {"a folder", [&] { fs::create_directories(link + "/inside"); }, false,
         "~/.local/bin/tarvish is a folder, so it was left as it is."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the place for the next row; linkTo and create_symlink would fail on a leftover.
        // The files under elsewhere remain, as they lie outside .local.
        fs::remove_all(places.home + "/.local");
        row.prepare();
        // Gives an empty string for anything but a link, since read_symlink throws on a plain file
        // or folder.
        auto linkTarget = [&] { return fs::is_symlink(link) ? fs::read_symlink(link).string() : std::string(); };
        const std::string before = linkTarget();
        Status status = HookInstall::linkTool(places);
        EXPECT_EQ(status.ok(), row.replaced);
        if (row.replaced) {
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link), places.resources + "/integration/bin/tarvish");
        } else {
            EXPECT_EQ(status.error().message, row.message);
            // A refused link makes the whole terminal setup report failure, and this second
            // attempt must leave the place alone as well.
            EXPECT_FALSE(HookInstall::installTerminalSetup(places));
            // Still the user's: a file or folder stays one, a link keeps its target.
            EXPECT_EQ(linkTarget(), before);
        }
    }
    // Relies on the folder row being the last: the loop clears .local before each row, so a row
    // added after it would remove what is checked here.
    EXPECT_TRUE(fs::exists(link + "/inside"));
}

// PATH decides the advice in the alert, not the success: each of the five rows installs and
// differs just in the informative text. From the second row on, the link of the previous row is
// already there and is accepted.
TEST_F(HookInstallTest, InstallCommandWordsTheAlert) {
    const std::string bin = places.home + "/.local/bin";
    struct Row {
        const char* name;
        std::string path;
        bool onPath;
    };
    // An entry must equal the folder exactly. With a trailing slash it does not count, so the user
    // gets the PATH advice although a shell would find the tool there.
    const Row rows[] = {
        {"among the entries", "/usr/bin:" + bin + ":/bin", true},
        {"only entry", bin, true},
        {"with a trailing slash", "/usr/bin:" + bin + "/", false},
        {"missing", "/usr/bin::/bin", false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto alert = HookInstall::installCommand(row.path, places);
        EXPECT_TRUE(alert.ok);
        EXPECT_EQ(alert.message, "Type \u201ctarvish\u201d in any terminal");
        EXPECT_EQ(alert.informative,
                  row.onPath ? "Tarvish will appear under that window and start Claude Code with it."
                             : "Installed in ~/.local/bin. If your terminal says \u201ccommand not found\u201d, add "
                               "~/.local/bin to your PATH.");
    }
    // Removes the link itself, not the tool it points to, and makes room for a folder, which
    // linkTool refuses.
    fs::remove(bin + "/tarvish");
    fs::create_directories(bin + "/tarvish");
    // The folder is on PATH here, yet the alert carries the reason for the refusal, the same text
    // linkTool reports, in place of the usual hint.
    auto failed = HookInstall::installCommand(bin, places);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Couldn't install the command");
    EXPECT_EQ(failed.informative, "~/.local/bin/tarvish is a folder, so it was left as it is.");
}

}  // namespace
}  // namespace tarvish
