// The action runner's types other than commands and keys: dispatch, opening, revealing,
// notifying, connecting a domain, copying, typing, allowing a command, reviewing changes.
#include "actions/Actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <sys/stat.h>

#include "ActionsHarness.hpp"
#include "actions/CopyText.hpp"
#include "core/Settings.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {
using ActionsTest = ActionsFixture;
// Spelling out the list type lets the tests write an action's members as nested braces, with
// values of mixed types.
JSONValue act(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONValue::object(members); }
}  // namespace

TEST_F(ActionsTest, UnknownTypesAreUnsupported) {
    // The type must be a string that matches exactly, letter case included. A missing or numeric
    // type, or an action that isn't an object, gets the same answer as an unknown name, so
    // malformed input never needs a separate failure.
    struct Row {
        const char* name;
        JSONValue action;
    } rows[] = {
        {"no type", act({{"url", "https://x.org"}})},
        {"type not text", act({{"type", 3}})},
        {"other letter case", act({{"type", "OpenUrl"}, {"url", "https://x.org"}})},
        {"not an object", JSONValue::array({"openUrl"})},
        {"unknown", act({{"type", "launchRocket"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure(run(row.action)), "Unsupported action");
    }
}

TEST_F(ActionsTest, OpenUrlTakesOnlyWebAddressesAsWritten) {
    struct Row {
        const char* url;
        bool opens;
    } rows[] = {
        {"https://example.org/docs?q=1", true}, {"http://localhost:3000", true}, {"HTTPS://example.org", false},
        {"ftp://example.org/x", false},          {"mailto:a@b.c", false},         {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto outcome = run(act({{"type", "openUrl"}, {"url", row.url}}));
        if (row.opens) {
            EXPECT_TRUE(outcome.ok()) << failure(outcome);
            // Success without a message: the opened page is feedback enough, and the outcome's
            // text is empty, not "".
            EXPECT_EQ(message(outcome), std::nullopt);
        } else {
            EXPECT_EQ(failure(outcome), "Not a web URL");
        }
    }
    // A missing address fails like the empty one in the last row.
    EXPECT_EQ(failure(run(act({{"type", "openUrl"}}))), "Not a web URL");
    // Two of the rows open, so two launches are awaited. Comparing the whole list afterwards also
    // shows that the refused addresses started nothing.
    ASSERT_TRUE(DesktopRecorder::shared().waitFor(2));
    // Each launch finishes on its own, so the two may land in either order.
    auto launched = DesktopRecorder::shared().lines();
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, (std::vector<std::string>{"browser http://localhost:3000", "browser https://example.org/docs?q=1"}));
}

TEST_F(ActionsTest, OpenFileInsideTheProject) {
    writeFile(project / "docs/notes.md", "# notes\n");
    writeFile(project / "page.html", "<p>hi</p>");
    writeFile(project / "run.sh", "#!/bin/sh\necho hi\n");
    // The recorder writes this application's launches as "editor", so the final check proves that
    // the setting was used.
    world->settings.put("docApp", "tv-editor");

    EXPECT_TRUE(run(act({{"type", "openFile"}, {"path", "docs/notes.md"}})).ok());
    EXPECT_TRUE(run(act({{"type", "openFile"}, {"path", "page.html"}})).ok());
    EXPECT_EQ(ui->viewer.get(), project / "page.html") << "a page opens in the artifact sheet";
    EXPECT_EQ(failure(run(act({{"type", "openFile"}, {"path", "docs/gone.md"}}))), "File not found: " + project / "docs/gone.md");
    // Being inside the project doesn't help a script: it is refused like one outside.
    EXPECT_EQ(failure(run(act({{"type", "openFile"}, {"path", "run.sh"}}))),
              "Tarvish doesn't open programs or scripts: " + project / "run.sh");
    ASSERT_TRUE(DesktopRecorder::shared().waitFor(1));
    // The single line shows that neither the page, the missing file nor the script reached the
    // desktop.
    EXPECT_EQ(DesktopRecorder::shared().lines(), std::vector<std::string>{"editor " + project / "docs/notes.md"});
}

// A file outside every open project is not looked into by the application: the desktop opens
// it, as the file manager would, but never a program, script or launcher. viewArtifact, which
// shows the file inside the application, still refuses such a path.
TEST_F(ActionsTest, OpenFileOutsideEveryProjectGoesToTheDesktop) {
    TempDir elsewhere;
    writeFile(elsewhere / "x.md", "x");
    // This file has no execute permission, so its name is what gives it away. The others cover a
    // launcher, a script known only by its "#!" line, an executable binary and a link.
    writeFile(elsewhere / "tool.sh", "echo hi\n");
    writeFile(elsewhere / "app.desktop", "[Desktop Entry]\nExec=true\n");
    writeFile(elsewhere / "run", "#!/bin/sh\necho hi\n");
    // The literal is split because "E" is a hex digit: written together, "\x7fE" would be read as
    // one escape.
    writeFile(elsewhere / "binary", "\x7f" "ELF");
    ::chmod((elsewhere / "binary").c_str(), 0755);
    // The link is named like a document but leads to a script, so the check has to look at what
    // the link points to.
    std::filesystem::create_symlink(elsewhere / "tool.sh", elsewhere / "notes.md");
    EXPECT_TRUE(run(act({{"type", "openFile"}, {"path", elsewhere / "x.md"}})).ok());
    for (const char* name : {"tool.sh", "app.desktop", "run", "binary", "notes.md"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure(run(act({{"type", "openFile"}, {"path", elsewhere / name}}))),
                  "Tarvish doesn't open programs or scripts: " + elsewhere / name);
    }
    // rfind with position 0 gives 0 only when the text starts with the prefix, so the path that
    // follows may be written in any form.
    EXPECT_EQ(failure(run(act({{"type", "viewArtifact"}, {"path", project.path() + "/../outside.md"}}))).rfind(
                  "Tarvish only opens files inside an open project: ", 0),
              0u);
    ASSERT_TRUE(DesktopRecorder::shared().waitFor(1));
    // The condition never holds, so the queue runs for the full 0.2 seconds. A launch wrongly
    // started by a refused file gets time to be recorded before the count is checked.
    MainQueue::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(DesktopRecorder::shared().lines().size(), 1u);
    EXPECT_NE(DesktopRecorder::shared().lines()[0].find(elsewhere / "x.md"), std::string::npos);
}

TEST_F(ActionsTest, DocumentsOpenWithTheChosenApplication) {
    // The upper-case extension must count as a document too, since the second row expects the
    // chosen application for it.
    writeFile(project / "a.MD", "x");
    writeFile(project / "b.csv", "1,2\n");
    writeFile(project / "c.pdf", "%PDF-1.4\n");
    struct Row {
        // The chosen application is used just for documents it can be found for. "default", an
        // unknown name and no setting all end in the "viewer", and so does a PDF, even with a
        // valid choice.
        const char* name;
        std::optional<std::string> docApp;
        std::string file;
        std::string launched;
    } rows[] = {
        {"no choice: the text editor", std::nullopt, "a.MD", "viewer"},
        {"an installed application id", "tv-editor", "a.MD", "editor"},
        {"default", "default", "b.csv", "viewer"},
        {"no such application", "Nothing Here", "b.csv", "viewer"},
        {"not a document", "tv-editor", "c.pdf", "viewer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for every row, so that the first recorded line belongs to this row.
        DesktopRecorder::shared().clear();
        JSONValue config = JSONValue::object();
        // With no choice the member is left out entirely, which is a different case from the
        // stored text "default".
        if (row.docApp) config = config.with("docApp", *row.docApp);
        world->settings.replace(config);
        std::optional<Actions::Outcome> got;
        // Called directly instead of through run(), so the test waits for the completion itself.
        Actions::openDocument(project / row.file, *ui, [&](Actions::Outcome o) { got = o; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return got.has_value(); }, 30));
        EXPECT_TRUE(got->ok());
        ASSERT_TRUE(DesktopRecorder::shared().waitFor(1));
        EXPECT_EQ(DesktopRecorder::shared().lines()[0], row.launched + " " + project / row.file);
    }
}

TEST_F(ActionsTest, ViewArtifactRevealAndNotify) {
    // A web address is no project file: it goes to the browser instead of the artifact sheet.
    EXPECT_TRUE(run(act({{"type", "viewArtifact"}, {"path", "https://example.org/report"}})).ok());
    EXPECT_EQ(failure(run(act({{"type", "revealInFinder"}, {"path", "missing/file.txt"}}))),
              "Not found: " + project / "missing/file.txt");
    writeFile(project / "src/main.c", "int main;");
    EXPECT_TRUE(run(act({{"type", "revealInFinder"}, {"path", "src/main.c"}})).ok());
    ASSERT_TRUE(DesktopRecorder::shared().waitFor(2));
    // Each launch finishes on its own, so the two are recorded in either order.
    EXPECT_THAT(DesktopRecorder::shared().lines(),
                ::testing::UnorderedElementsAre("browser https://example.org/report", "files " + project / "src"))
        << "no file manager on the bus: its folder opens";

    auto notify = run(act({{"type", "notifyWhenDone"}, {"speak", true}, {"about", "the build"}}));
    EXPECT_EQ(message(notify), "I'll let you know when it's ready");
    // Asked with count() before the lookups below, since operator[] on a standard map would add a
    // missing entry and hide that nothing was armed.
    ASSERT_TRUE(world->services.armed.count(session->id)) << "the done notice was asked for";
    EXPECT_TRUE(world->services.armed[session->id].speak);
    EXPECT_EQ(world->services.armed[session->id].about, "the build");
}

TEST_F(ActionsTest, ConnectDomainOpensTheDnsPageOfAValidDomainOnly) {
    EXPECT_TRUE(run(act({{"type", "connectDomain"}, {"domain", "example.com"}})).ok());
    ASSERT_TRUE(DesktopRecorder::shared().waitFor(1));
    EXPECT_EQ(DesktopRecorder::shared().lines()[0],
              "browser https://dash.cloudflare.com/?to=/:account/example.com/dns/records");
    // The domain becomes part of the page's address, so it is checked first. Slashes, dots and a
    // question mark, as in the second case, would otherwise change the path or start a query.
    EXPECT_EQ(failure(run(act({{"type", "connectDomain"}, {"domain", ""}}))), "No domain to connect");
    EXPECT_EQ(failure(run(act({{"type", "connectDomain"}, {"domain", "x.com/../../evil?y"}}))),
              "Not a domain name: x.com/../../evil?y");
}

TEST_F(ActionsTest, CopyPutsTextOrAProjectFileOnTheClipboard) {
    writeFile(project / "notes.md", "plain notes");
    writeFile(project / "config/settings.txt", "token = sk-abcdefgh1234");
    // The length of 10 counts the eight-byte PNG signature and two more bytes. 0x89 can't start a
    // UTF-8 character, so the file isn't text.
    writeFile(project / "logo.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    writeFile(project / ".env", "KEY=1");
    // The limit is inclusive: a file of exactly maxBytes is copied, and one more byte makes it
    // refused with the same message as a picture.
    writeFile(project / "exact.txt", std::string(CopyText::maxBytes, 'a'));
    writeFile(project / "over.txt", std::string(CopyText::maxBytes + 1, 'a'));
    struct Row {
        // A file given as text wins over the text member, while a file of another type is ignored
        // and the text is used. With neither, the copy succeeds with an empty string.
        const char* name;
        JSONValue action;
        std::string outcome;  // the message, or the failure
        std::optional<std::string> copied;
    } rows[] = {
        {"text", act({{"type", "copy"}, {"text", "npm run dev"}}), "Copied", "npm run dev"},
        {"file", act({{"type", "copy"}, {"file", "notes.md"}}), "Copied notes.md", "plain notes"},
        {"file wins over text", act({{"type", "copy"}, {"file", "notes.md"}, {"text", "t"}}), "Copied notes.md", "plain notes"},
        {"file not text: the text", act({{"type", "copy"}, {"file", 7}, {"text", "t"}}), "Copied", "t"},
        {"neither", act({{"type", "copy"}}), "Copied", ""},
        {"secret", act({{"type", "copy"}, {"file", "config/settings.txt"}}),
         "config/settings.txt holds an API key, so it isn't copied.", std::nullopt},
        {"picture", act({{"type", "copy"}, {"file", "logo.png"}}), "logo.png isn't a text file Tarvish can copy.", std::nullopt},
        {"private by the script", act({{"type", "copy"}, {"file", ".env"}}), "Environment files stay private.", std::nullopt},
        {"outside", act({{"type", "copy"}, {"file", "/etc/hostname"}}), "Only files inside the project can be shared.", std::nullopt},
        {"folder", act({{"type", "copy"}, {"file", "config"}}), "That's a folder: share one file.", std::nullopt},
        {"missing", act({{"type", "copy"}, {"file", "nope.txt"}}), "No file nope.txt in the project.", std::nullopt},
        {"exactly the limit", act({{"type", "copy"}, {"file", "exact.txt"}}), "Copied exact.txt", std::string(CopyText::maxBytes, 'a')},
        {"one byte over", act({{"type", "copy"}, {"file", "over.txt"}}), "over.txt isn't a text file Tarvish can copy.", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The marker tells a clipboard that was never written from one that was given an empty
        // string, which the "neither" row expects.
        clipboardText = "(untouched)";
        auto outcome = run(row.action);
        EXPECT_EQ(outcome.ok() ? message(outcome).value_or("(none)") : failure(outcome), row.outcome);
        EXPECT_EQ(clipboardText, row.copied.value_or("(untouched)"));
    }
}

TEST_F(ActionsTest, SendTextAndKeys) {
    // The new-button item while Claude is not running starts Claude with the quoted text.
    BarItem newAction;
    newAction.id = "new-action";
    EXPECT_TRUE(run(act({{"type", "sendText"}, {"text", "it's done"}, {"submit", true}}), newAction).ok());
    // 0x15 is Ctrl-U, which clears what already stands on the shell's input line. The apostrophe
    // closes the quotes, stands escaped and opens them again. The literal is split because "c" is
    // a hex digit and would join the escape.
    EXPECT_EQ(terminal().sent, "\x15" "claude 'it'\\''s done'\r");

    terminal().sent.clear();
    setClaudeActive(true);
    // Now that Claude is running, the same item sends the plain text, with no command or quotes
    // around it.
    EXPECT_TRUE(run(act({{"type", "sendText"}, {"text", "fix it"}, {"submit", true}}), newAction).ok());
    EXPECT_EQ(terminal().sent, "fix it") << "the return comes a moment after the paste";
    // Moves the virtual clock, so the delayed return arrives without a real wait.
    MainQueue::advance(0.08);
    EXPECT_EQ(terminal().sent, "fix it\r");

    terminal().sent.clear();
    // In bracketed paste mode the terminal expects pasted text between ESC[200~ and ESC[201~, so
    // that the program can tell it from typing.
    terminal().bracketed = true;
    EXPECT_TRUE(run(act({{"type", "sendText"}, {"text", "draft"}})).ok());
    // Without "submit" no return may follow, so the clock goes well past the delay seen above
    // before the check.
    MainQueue::advance(1);
    EXPECT_EQ(terminal().sent, "\x1b[200~draft\x1b[201~");

    terminal().sent.clear();
    // Keys go out raw: bracketed mode is still on, yet no paste markers surround them.
    EXPECT_TRUE(run(act({{"type", "sendKeys"}, {"keys", "2"}})).ok());
    EXPECT_EQ(terminal().sent, "2");
}

TEST_F(ActionsTest, AllowCommandWritesTheProjectsPermissions) {
    const std::string file = project / ".claude/settings.local.json";
    // A rule that is already listed isn't added twice, but the file is still rewritten with sorted
    // keys and two-space indentation. New rules go to the end, and entries that aren't text, such
    // as the 3, stay. Whatever doesn't have the expected shape, even an empty object, is refused
    // instead of overwritten.
    struct Row {
        const char* name;
        std::optional<std::string> before;
        std::string rule;
        std::string outcome;
        std::optional<std::string> after;  // none: the file is as it was
    } rows[] = {
        {"no file: made with only the permissions", std::nullopt, "Bash(npm test)", "Allowed",
         "{\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(npm test)\"\n    ]\n  }\n}\n"},
        {"already there: rewritten sorted", R"json({"z":1,"permissions":{"deny":["Bash(rm:*)"],"allow":["Bash(npm test)"]},"a":"x/y"})json",
         "Bash(npm test)", "Allowed",
         "{\n  \"a\": \"x/y\",\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(npm test)\"\n    ],\n    \"deny\": [\n"
         "      \"Bash(rm:*)\"\n    ]\n  },\n  \"z\": 1\n}\n"},
        {"other entries kept", R"json({"permissions":{"allow":[3,"Bash(ls)"]}})json", "Bash(make)", "Allowed",
         "{\n  \"permissions\": {\n    \"allow\": [\n      3,\n      \"Bash(ls)\",\n      \"Bash(make)\"\n    ]\n  }\n}\n"},
        {"not a rule", std::nullopt, "npm test", "Not a command rule", std::nullopt},
        {"empty object", "{}", "Bash(ls)", "Couldn't read .claude/settings.local.json", std::nullopt},
        {"not JSON", "{\"permissions\": ", "Bash(ls)", "Couldn't read .claude/settings.local.json", std::nullopt},
        {"permissions not an object", R"json({"permissions":"all"})json", "Bash(ls)", "Couldn't read .claude/settings.local.json", std::nullopt},
        {"allow not a list", R"json({"permissions":{"allow":"Bash(ls)"}})json", "Bash(ls)", "Couldn't read .claude/settings.local.json",
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without the folder, so a file left by an earlier row can't pass for this
        // row's result.
        std::filesystem::remove_all(project / ".claude");
        if (row.before) writeFile(file, *row.before);
        auto outcome = run(act({{"type", "allowCommand"}, {"rule", row.rule}}));
        EXPECT_EQ(outcome.ok() ? message(outcome).value_or("(none)") : failure(outcome), row.outcome);
        // Three cases: the file has the new content, it is byte for byte what it was before, or a
        // refused rule has not created it.
        if (row.after) {
            EXPECT_EQ(readFile(file), *row.after);
        } else if (row.before) {
            EXPECT_EQ(readFile(file), *row.before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

// A repository can make its .claude (or the settings file) a link, or put a FIFO there: the rule
// is then not saved, nothing outside the project is written, and nothing waits.
TEST_F(ActionsTest, AllowCommandStaysInsideTheProject) {
    TempDir outside;
    writeFile(outside / "settings.local.json", R"({"permissions":{"allow":[]}})");
    const std::string claude = project / ".claude";
    const std::string refused = "Tarvish only changes Claude Code's settings inside the project.";
    struct Row {
        const char* name;
        // A function and not a ready-made state, because all rows build the same .claude path and
        // each may do so only after the loop has removed the previous one.
        std::function<void()> make;
        std::string outcome;
    } rows[] = {
        {".claude links out", [&] { std::filesystem::create_symlink(outside.path(), claude); }, refused},
        {".claude links to a folder not made yet",
         [&] { std::filesystem::create_symlink(outside / "later", claude); }, refused},
        {"the file links out",
         [&] {
             std::filesystem::create_directories(claude);
             // Here .claude is a real folder and just the file leads away, so checking the folder
             // alone would not be enough.
             std::filesystem::create_symlink(outside / "settings.local.json", claude + "/settings.local.json");
         },
         refused},
        {"the file is a FIFO",
         [&] {
             std::filesystem::create_directories(claude);
             ::mkfifo((claude + "/settings.local.json").c_str(), 0600);
         },
         "Couldn't read .claude/settings.local.json"},
        {"a link inside the project is followed",
         [&] {
             // What counts is where the link ends: this target lies in the project, so the rule is
             // written there.
             writeFile(project / "shared/claude/settings.local.json", R"({"permissions":{"allow":[]}})");
             std::filesystem::create_symlink(project / "shared/claude", claude);
         },
         "Allowed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // remove_all deletes a link itself and not what it points to, so the files in the outside
        // folder survive from row to row.
        std::filesystem::remove_all(claude);
        row.make();
        auto outcome = run(act({{"type", "allowCommand"}, {"rule", "Bash(make)"}}));
        EXPECT_EQ(outcome.ok() ? message(outcome).value_or("(none)") : failure(outcome), row.outcome);
    }
    EXPECT_EQ(readFile(outside / "settings.local.json"), R"({"permissions":{"allow":[]}})");
    EXPECT_FALSE(std::filesystem::exists(outside / "later"));
    // Shows that the rule went through the link into the shared file.
    EXPECT_NE(readFile(project / "shared/claude/settings.local.json").find("Bash(make)"), std::string::npos);
    std::filesystem::remove_all(claude);
}

TEST_F(ActionsTest, ReviewChangesOpensATabWithTheQuotedFiles) {
    // An empty .git folder is enough for the action to take the project for a repository; no real
    // one is needed, as the command is only recorded and not run.
    std::filesystem::create_directories(project.path() + "/.git");
    EXPECT_TRUE(run(act({{"type", "reviewChanges"}, {"files", JSONValue::array({"src/a b.c", 4, "it's.md"})}})).ok());
    ASSERT_EQ(world->tabs.newSessions.size(), 1u) << "a new tab";
    const auto& tab = world->tabs.newSessions[0];
    EXPECT_EQ(tab.project, project.path());
    // The 4 is left out because it isn't text. Each name is quoted for the shell, so "it's.md"
    // becomes 'it'\''s.md', and "--" keeps git from taking a name for an option or a revision. The
    // summary runs without a pager so that it doesn't stop before the full diff.
    EXPECT_EQ(tab.command, "git --no-pager diff --stat -- 'src/a b.c' 'it'\\''s.md' && git diff -- 'src/a b.c' 'it'\\''s.md'");
}

TEST_F(ActionsTest, ReviewChangesOutsideARepositorySaysSoAndOpensNoTab) {
    auto done = run(act({{"type", "reviewChanges"}, {"files", JSONValue::array({"a.c"})}}));
    ASSERT_FALSE(done.ok());
    // The message names the project by its folder name, not its full path.
    EXPECT_EQ(done.error().message, std::filesystem::path(project.path()).filename().string() + " is not a git repository.");
    EXPECT_TRUE(world->tabs.newSessions.empty()) << "no tab";
    // A folder inside a repository's work tree, or a linked work tree (".git" is a file), counts.
    for (const bool linked : {false, true}) {
        // Removes the .git of the previous round, since the same name is first a folder and then a
        // file.
        std::filesystem::remove_all(project.path() + "/.git");
        if (linked) writeFile(project.path() + "/.git", "gitdir: /elsewhere\n");
        else std::filesystem::create_directories(project.path() + "/.git");
        // No files are given here, and the review still opens.
        EXPECT_TRUE(run(act({{"type", "reviewChanges"}})).ok()) << linked;
    }
}

// "~/" leads to the home folder and a relative path is joined to the base, while an absolute path
// ignores the base. An empty path gives the base itself, without a slash at the end.
TEST(ActionsPaths, Absolute) {
    EXPECT_EQ(Actions::absolute("~/x/y", "/p"), Paths::home() + "/x/y");
    EXPECT_EQ(Actions::absolute("src/a.c", "/p"), "/p/src/a.c");
    EXPECT_EQ(Actions::absolute("/etc/hosts", "/p"), "/etc/hosts");
    EXPECT_EQ(Actions::absolute("", "/p"), "/p");
}
