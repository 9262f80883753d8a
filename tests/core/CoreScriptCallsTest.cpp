// The shipped core script's functions outside the bar's event loop: items and actions, tools and
// presets, buttons, Claude's proposals, small text functions, usage events and to-dos, each
// answer read with the native decoders. A sweep calls every function with garbage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "../TestSupport.hpp"
#include "ScriptFixture.hpp"

using namespace tarvish;
using tarvish::test::ScriptTest;

TEST_F(ScriptTest, ItemsAndActionsDecode) {
    auto item = engine.newActionItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, "new-action");
    EXPECT_EQ(item->actionType(), "sendText");
    EXPECT_EQ(item->action["submit"]->boolean(), true);
    ASSERT_EQ(item->inputs().size(), 1u);
    EXPECT_EQ(item->inputs()[0].name, "description");
    EXPECT_TRUE(item->inputs()[0].multiline);

    auto resolved = engine.resolve(*item, {{"description", "Deploy it"}});
    EXPECT_TRUE(resolved.missing.empty());
    EXPECT_NE(resolved.action.stringOr("text").find("Deploy it"), std::string::npos);
    EXPECT_FALSE(resolved.action["inputs"]) << "the filled action has no inputs left";
    EXPECT_EQ(engine.resolve(*item, {}).missing, std::vector<std::string>{"description"});

    // Typed values enter a command line as one quoted argument each.
    auto commit = engine.presetItems("git", JSONValue::object());
    auto it = std::find_if(commit.begin(), commit.end(), [](const BarItem& i) { return i.buttonId == "git.commit"; });
    ASSERT_NE(it, commit.end());
    auto filled = engine.resolve(*it, {{"message", "fix'; rm -rf ~; echo '"}});
    EXPECT_EQ(filled.action.stringOr("command"), R"(git add -A && git commit -m 'fix'\''; rm -rf ~; echo '\''')");

    CoreEngine::Page page = engine.actionPage(*item, std::nullopt, std::nullopt);
    EXPECT_TRUE(page.needsPage);
    EXPECT_TRUE(page.isForm);
    auto setup = engine.secretSetupItem("vercel", "VERCEL_TOKEN");
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->actionType(), "envValue");
    EXPECT_EQ(setup->action["name"]->string(), "VERCEL_TOKEN");
    page = engine.actionPage(*setup, std::nullopt, std::string("VERCEL_TOKEN"));
    EXPECT_EQ(page, (CoreEngine::Page{"Add VERCEL_TOKEN", "Save", true, false, true}));
    EXPECT_FALSE(engine.secretSetupItem("vercel", "not a name"));
    EXPECT_EQ(engine.toolSecrets("vercel"), std::vector<std::string>{"VERCEL_TOKEN"});

    BarItem run = *it;
    run.label = "Run tests";
    run.action = JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}});
    run.kind = "contextual";
    std::string line = engine.claudeReport(run, JSONValue::object({{"ok", false}, {"detail", "exit 1"}, {"skipped", false}}), "");
    EXPECT_EQ(line, "[Tarvish] The user ran npm test from the bar and it failed: exit 1");
    EXPECT_EQ(engine.escapeTerminalPaths({"/tmp/My Shot (1).png", "/a/b.txt"}), R"(/tmp/My\ Shot\ \(1\).png /a/b.txt)");
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ToolsPresetsAndDetection) {
    auto tools = engine.tools();
    ASSERT_GE(tools.size(), 10u);
    for (const auto& t : tools) {
        SCOPED_TRACE(t.id);
        EXPECT_FALSE(t.name.empty());
        ASSERT_TRUE(t.detect);
        EXPECT_TRUE((*t.detect)["cli"]);
        auto presets = engine.presetItems(t.id, JSONValue::object());
        EXPECT_FALSE(presets.empty());
        for (const auto& p : presets) EXPECT_EQ(p.buttonId->rfind(t.id + ".", 0), 0u);
    }
    auto found = engine.detectTools({"git", "docker"}, {{"/p", {"package.json", "Cargo.toml"}}, {"/q", {}}});
    EXPECT_EQ(found, (std::set<std::string>{"git", "docker", "npm", "cargo"}));

    // The user's own list for a tool replaces its presets; broken entries are dropped.
    JSONValue overrides = *JSONValue::parse(
        R"({"npm":[{"id":"lint","label":"Lint","action":{"type":"runCommand","command":"npm run lint"}},{"label":"broken"}]})");
    auto npm = engine.presets("npm", overrides);
    ASSERT_EQ(npm.size(), 1u);
    EXPECT_EQ(npm[0].stringOr("id"), "npm.lint");
    EXPECT_EQ(engine.presets("npm", JSONValue::object()).size(), 4u);
    EXPECT_TRUE(engine.presets("no-such-tool", JSONValue::object()).empty());

    EXPECT_EQ(engine.catalogVersion(), "builtin-1");
    EXPECT_FALSE(engine.serviceURLs().empty());
    auto refused = engine.loadCatalog(R"({"version":"7","tools":[{"id":"x","name":"X"}]})");
    EXPECT_EQ(refused.boolAt("ok"), false);
    takeNotices();
    auto taken = engine.loadCatalog(R"({"version":"7","tools":[{"id":"x","name":"X","color":"#fff","pill":"x"}]})");
    EXPECT_EQ(taken.boolAt("ok"), true);
    EXPECT_EQ(takeNotices(), 1);
    EXPECT_EQ(engine.catalogVersion(), "7");
    ASSERT_EQ(engine.tools().size(), 1u);
    EXPECT_TRUE(engine.tools()[0].requirements.empty()) << "requires is always a list";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ButtonsRoundTripMergeAndShow) {
    const std::string file = R"({"version":1,"buttons":[
        {"id":"A1","label":"Deploy","action":{"type":"runCommand","command":"make deploy"},"scope":"project","pinned":true},
        {"id":"A2","label":"Tests after edits","action":{"type":"runCommand","command":"npm test","destination":"session"},"triggers":["edit"]},
        {"id":"A3","extends":"npm.dev","triggers":["stop"]},
        "not a button"]})";
    auto parsed = engine.parseButtons(file);
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(engine.parseButtons(engine.serializeButtons(parsed)), parsed) << "list for list";
    EXPECT_TRUE(engine.parseButtons("{broken").empty());

    std::vector<JSONValue> projectList = {parsed[0].with("project", JSONValue(project.path()))};
    std::vector<JSONValue> user = {parsed[1], parsed[2], parsed[0]};
    auto merged = engine.mergeButtons(projectList, user, {});
    ASSERT_EQ(merged.size(), 3u) << "the same id once, the project's first";
    EXPECT_EQ(merged[1].stringOr("scope"), "user");
    auto installed = engine.presets("npm", JSONValue::object());
    auto resolved = engine.resolveMoments(merged, installed);
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[2]["action"]->stringOr("command"), "npm run dev") << "filled from the preset it extends";
    EXPECT_EQ(resolved[2]["moments"], JSONValue::array({"stop"}));
    engine.setButtons(resolved);

    engine.openSession("tab-1", project.path());
    engine.openSession("tab-2", "/elsewhere");
    BarModel bar = engine.bar("tab-1");
    ASSERT_EQ(bar.pinned.size(), 1u);
    EXPECT_EQ(bar.pinned[0].label, "Deploy");
    EXPECT_EQ(bar.pinned[0].source, "saved");
    EXPECT_TRUE(engine.bar("tab-2").pinned.empty()) << "a project button stays in its project";

    engine.hook("tab-1", hookSample("user-prompt-submit.json"));
    touch("src/checkout.ts");
    engine.hook("tab-1", hookSample("post-tool-use-write.json"));
    auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& i : engine.bar("tab-1").contextual) out.push_back(i.label);
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open checkout.ts", "Tests after edits"}));
    engine.hook("tab-1", hookSample("stop.json"));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open checkout.ts", "Tests after edits", "Dev server"}));

    auto kept = engine.sessionButtonsAfterHook({JSONValue::object({{"id", "s"}, {"sessionId", "5d7c2f1e-4b1a-4c3e-9a53-7f0e2b9c1d44"}})},
                                               *JSONValue::parse(hookSample("session-end.json")));
    EXPECT_TRUE(kept.empty()) << "a session's buttons end with it";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ProposalsAreCheckedWithReadableErrors) {
    JSONValue installed = JSONValue(JSONValue::Array(engine.presets("npm", JSONValue::object())));
    auto ok = engine.prepareProposal(R"({"label":"Seed DB","action":{"type":"runCommand","command":"npm run seed"},"triggers":["stop"]})",
                                     std::string("claude-1"), "tab-1", installed);
    EXPECT_EQ(ok.boolAt("ok"), true) << ok.json();
    EXPECT_EQ(ok["button"]->stringOr("createdBy"), "agent");
    EXPECT_EQ(ok["button"]->stringOr("scope"), "project");
    EXPECT_EQ(ok["summary"]->stringOr("trigger"), "When Claude finishes");
    EXPECT_EQ(ok["summary"]->stringOr("action"), "Runs npm run seed in a new terminal");

    struct Row {
        const char* name;
        const char* raw;
        const char* error;
    };
    const Row rows[] = {
        {"not JSON", "{label:", "The proposal isn't valid JSON."},
        {"no label", R"({"action":{"type":"openUrl","url":"https://x.org"}})", "label is required."},
        {"unknown action", R"({"label":"Go","action":{"type":"teleport"}})", "action: unknown action type teleport."},
        {"bad url", R"({"label":"Go","action":{"type":"openUrl","url":"ftp://x"}})", "action: url must be an http or https address."},
        {"bad scope", R"({"label":"Go","scope":"world","action":{"type":"openUrl","url":"https://x.org"}})",
         "scope must be user, project or session."},
        {"already there", R"({"label":"Test again","action":{"type":"runCommand","command":"npm test","destination":"session"}})",
         "That button already exists: Test."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = engine.prepareProposal(row.raw, std::nullopt, "tab-1", installed);
        EXPECT_EQ(r.boolAt("ok"), false);
        ASSERT_TRUE(r["errors"] && r["errors"]->isArray()) << r.json();
        EXPECT_EQ(r["errors"]->arrayItems()->at(0).string(), row.error) << r.json();
    }

    auto session = engine.prepareProposal(R"({"label":"Here","scope":"session","action":{"type":"openUrl","url":"https://x.org"}})",
                                          std::nullopt, "tab-1", installed);
    EXPECT_EQ(session["button"]->stringOr("sessionId"), "tab-1") << "no Claude session id known: the tab's";

    auto batch = engine.prepareBatch(
        R"({"buttons":[{"theme":"Ship","why":"You deploy daily","button":{"label":"Deploy","scope":"project","action":{"type":"runCommand","command":"make deploy"}}},
                      {"label":"Bad"},
                      {"label":"Docs","action":{"type":"openUrl","url":"https://docs.x.org"}}]})",
        "tab-1", std::nullopt, installed);
    ASSERT_TRUE(batch["items"] && batch["items"]->isArray()) << batch.json();
    ASSERT_EQ(batch["items"]->arrayItems()->size(), 2u);
    const JSONValue& first = batch["items"]->arrayItems()->at(0);
    EXPECT_EQ(first.stringOr("theme"), "Ship");
    EXPECT_EQ(first["button"]->stringOr("scope"), "user") << "batches are saved as user buttons";
    ASSERT_EQ(batch["invalid"]->arrayItems()->size(), 1u);
    EXPECT_EQ(batch["invalid"]->arrayItems()->at(0).numberAt("index"), 1);

    auto step = JSONValue::parse(engine.stepAction("run", R"({"command":"npm run dev","label":"Start"})"));
    EXPECT_EQ(step->boolAt("ok"), true);
    EXPECT_EQ((*step)["action"]->stringOr("type"), "runCommand");
    EXPECT_EQ(JSONValue::parse(engine.stepAction("fly", "{}"))->boolAt("ok"), false);
    EXPECT_EQ(JSONValue::parse(engine.stepAction("open", "{}"))->stringOr("error"), "open needs url or path");
    expectNoScriptErrors();
}

TEST_F(ScriptTest, SmallTextFunctions) {
    struct Dotenv {
        const char* name;
        std::optional<std::string> existing;
        const char* key;
        const char* value;
        const char* expected;
    };
    const Dotenv envs[] = {
        {"new file", std::nullopt, "TX_TEST_KEY", "kx7pv2", "TX_TEST_KEY=kx7pv2\n"},
        {"keeps other lines and comments", std::string("# db\nDB=1\nAPI_KEY=old\n"), "API_KEY", "new", "# db\nDB=1\nAPI_KEY=new\n"},
        {"appends, keeps export", std::string("export A=1"), "B", "two words", "export A=1\nB='two words'\n"},
        {"replaces an exported line", std::string("export B=1\n"), "B", "2", "export B=2\n"},
        {"quotes what needs it", std::string(""), "K", "it's $HOME", "K=\"it's \\$HOME\"\n"},
        {"empty value", std::nullopt, "K", "", "K=''\n"},
    };
    for (const auto& row : envs) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine.upsertDotenv(row.existing, row.key, row.value), row.expected);
    }


    // What the shell reads back: `set -a; . ./.env` in dash (Debian's sh) and bash gives the
    // value byte for byte, whatever quotes, backticks or command substitutions it holds.
    test::TempDir dir;
    const std::string values[] = {
        "it's", "a\"b", "a`touch pwned`b", "$(touch pwned)", "it's `touch pwned`", "back\\slash\\", "\\`",
        "it's \\$HOME", "$HOME", "~", "~/x", "a:~", "tab\there", "!bang", " lead and trail ", "#hash", "a=b", "é ☃",
        "x'\"$`\\y",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        test::writeFile(dir / ".env", engine.upsertDotenv(std::nullopt, "TX_VALUE", value));
        for (const char* shell : {"/bin/sh", "/bin/bash"}) {
            SCOPED_TRACE(shell);
            std::string command = "cd '" + dir.path() + "' && " + shell +
                                  " -c 'set -a; . ./.env; printf %s \"$TX_VALUE\"' </dev/null";
            FILE* out = ::popen(command.c_str(), "r");
            ASSERT_NE(out, nullptr);
            std::string got;
            char buf[256];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
            EXPECT_EQ(::pclose(out), 0);
            EXPECT_EQ(got, value);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    }

    struct Prompt {
        const char* text;
        bool human;
    };
    const Prompt prompts[] = {
        {"fix the login page", true},   {"", false},
        {"   ", false},                 {"<command-name>/clear</command-name>", false},
        {"  <system-reminder>x", false}, {"<b>bold</b> please", true},
        {"[Request interrupted by user]", false},
    };
    for (const auto& row : prompts) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(engine.isHumanPrompt(row.text), row.human);
    }
    EXPECT_EQ(engine.string("isHarnessText", {"<local-command-stdout>hi"}), "1");
    EXPECT_EQ(engine.firstSessionCommand(), "claude");
    EXPECT_EQ(engine.moveCommand("5d0c3b2a-7e41-4f6a-9b8c-0123456789ab"), "claude --resume 5d0c3b2a-7e41-4f6a-9b8c-0123456789ab --fork-session");
    EXPECT_EQ(engine.moveCommand("abc; rm -rf /"), "");
    EXPECT_EQ(engine.transcriptFolderName("/home/user/code/my_app.v2"), "-home-user-code-my-app-v2");
    EXPECT_EQ(engine.projectFolder("../../etc"), "etc");
    EXPECT_EQ(engine.projectFolder("/"), "");

    auto history = std::string(R"({"display":"a","project":"/p/one"})") + "\n" + R"({"display":"b","project":"/p/two"})" + "\nnot json\n" +
                   R"({"display":"c","project":"/p/one"})" + "\n";
    EXPECT_EQ(engine.recentProjects(history, 50), (std::vector<std::string>{"/p/one", "/p/two"}));
    EXPECT_EQ(engine.recentProjects(history, 1), (std::vector<std::string>{"/p/one"}));

    EXPECT_EQ(engine.string("shareSecret", {"const k = \"sk-ant-api03-abcdefghijklmnopqrstuvwxyz012345\";"}), "an Anthropic key");
    EXPECT_EQ(engine.string("shareSecret", {"STRIPE_KEY = \"zq81kd93jf02ld83kf02\""}), "an API key");
    EXPECT_EQ(engine.string("shareSecret", {"const apiKey = process.env.API_KEY; // notes about tokens"}), "");
    for (const char* ok : {"src/checkout.ts", "checkout.ts", "lib/checkout.ts", "notes.md", ".env.example"}) {
        EXPECT_EQ(JSONValue::parse(engine.string("sharePathCheck", {ok}))->boolAt("ok"), true) << ok;
    }
    for (const char* refused : {".env", ".env.local", "config/.env.production", "keys/deploy.txt", "../other/x.ts", "/etc/passwd"}) {
        EXPECT_EQ(JSONValue::parse(engine.string("sharePathCheck", {refused}))->boolAt("ok"), false) << refused;
    }

    auto pack = engine.buildContext(*JSONValue::parse(R"({"historyJsonl":"","projects":[{"path":"/p/shop","files":{"package.json":"{\"name\":\"shop\",\"scripts\":{\"dev\":\"vite\"}}","CLAUDE.md":true}}],
        "clis":[{"cli":"gh","installed":true,"authed":false}],"enabledTools":["npm"],"installedActions":["npm.dev"],"availableActions":[{"id":"npm.dev","label":"Dev server","action":{"type":"runCommand","command":"npm run dev"}}],"home":"/home/u"})"));
    EXPECT_NE(pack.find("/p/shop"), std::string::npos);
    EXPECT_NE(pack.find("package.json (shop); scripts: dev"), std::string::npos) << pack;
    EXPECT_NE(pack.find("gh: installed, not signed in"), std::string::npos) << pack;
    EXPECT_NE(pack.find("npm.dev: Dev server (npm run dev)"), std::string::npos) << pack;
    EXPECT_FALSE(engine.contextFiles().empty());
    expectNoScriptErrors();
}

TEST_F(ScriptTest, UsageEventsAreOptInAndCarryNoContent) {
    BarItem item;
    item.id = "c:1";
    item.key = "open";
    item.label = "Open secret-project.internal";
    item.icon = "link";
    item.target = "https://secret-project.internal/admin";
    item.action = JSONValue::object({{"type", "openUrl"}, {"url", item.target}});
    item.kind = "contextual";
    item.source = "transcript";

    engine.usageClicked(item, nullptr);
    engine.usageRecord("action_clicked", "global.speak");
    EXPECT_TRUE(engine.usageDrain().empty()) << "nothing is queued before usage sharing is turned on";

    engine.usageConfigure(JSONValue::object({{"host", "mac"}, {"app", "0.1.0"}, {"installId", "i-1"}, {"enabled", true}}));
    engine.usageClicked(item, nullptr);
    engine.usageRecord("action_clicked", "global.speak");
    engine.usageSeen("tab-1", {{item, std::nullopt}});
    engine.usageSeen("tab-1", {{item, std::nullopt}});
    engine.usageProposalSingle("proposal_invalid", JSONValue::object({{"label", "Private label"}}), "session",
                               JSONValue::array({"label is required."}));
    engine.usageCustomCreated({JSONValue::object({{"label", "Mine"}, {"action", JSONValue::object({{"type", "runCommand"}, {"command", "secret-cmd"}})}})},
                              "user");
    auto events = engine.usageDrain();
    ASSERT_EQ(events.size(), 5u) << "an item is counted as seen once";
    std::string all;
    for (const auto& e : events) all += e.json();
    for (const char* leak : {"secret-project", "Private label", "secret-cmd", "Mine", "label is required"}) {
        EXPECT_EQ(all.find(leak), std::string::npos) << leak << " in " << all;
    }
    EXPECT_EQ(events[0].stringOr("k"), "open");
    EXPECT_EQ(events[1].stringOr("k"), "global.speak");
    EXPECT_TRUE(engine.usageDrain().empty()) << "drained";
    takeNotices();
    EXPECT_EQ(notices, 0) << "usage calls change no bar";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, TodosListWhatWaitsAndRunIt) {
    engine.openSession("tab-1", project.path());
    engine.hook("tab-1", hookSample("session-start.json"));
    auto reply = JSONValue::parse(engine.suggest("tab-1", R"({"type":"runCommand","command":"npm run seed","label":"Seed","why":"The database is empty"})"));
    std::string id = reply->stringOr("id");
    auto todos = JSONValue::parse(engine.todos());
    ASSERT_TRUE(todos);
    ASSERT_EQ((*todos)["waiting"]->arrayItems()->size(), 1u);
    const JSONValue& row = (*todos)["waiting"]->arrayItems()->at(0);
    EXPECT_EQ(row.stringOr("id"), id);
    EXPECT_EQ(row.stringOr("session"), "tab-1");
    EXPECT_EQ(row.stringOr("from"), "claude");
    EXPECT_EQ(row.stringOr("detail"), "The database is empty");
    EXPECT_EQ(row.boolAt("live"), true);

    auto target = engine.todoAction(id);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->session, "tab-1");
    EXPECT_EQ(target->item.action.stringOr("command"), "npm run seed");
    EXPECT_TRUE(target->item.review) << "Claude's command is read before it runs";

    engine.markAsk(id, "failed", "exit 1");
    auto ask = JSONValue::parse(engine.lastAsk("tab-1"));
    EXPECT_EQ(ask->stringOr("state"), "failed");
    EXPECT_EQ(ask->stringOr("why"), "exit 1");
    engine.dismissTodo(id);
    todos = JSONValue::parse(engine.todos());
    EXPECT_TRUE((*todos)["waiting"]->arrayItems()->empty());
    ASSERT_EQ((*todos)["history"]->arrayItems()->size(), 1u);
    EXPECT_EQ((*todos)["history"]->arrayItems()->at(0).stringOr("state"), "failed") << "the ask keeps how it ended";
    expectNoScriptErrors();
}

// Every function the script exports, called as the native side may call it with what the bridge
// can deliver: "", "undefined" (a missing argument), "null", "{}", "[]", half an object, numbers
// and booleans. Each answer is text and nothing throws inside the script.
TEST_F(ScriptTest, EveryFunctionSurvivesGarbage) {
    // The shipped script plus a line that lists its functions, so that new ones are swept too.
    test::writeFile(project / "probe.js", test::scriptListingFunctions());
    CoreEngine probe(project / "probe.js");
    std::vector<std::string> functions = test::functionNames(probe);
    ASSERT_GT(functions.size(), 60u);

    const std::vector<CoreEngine::Arg> garbage = {"", "undefined", "null", "{}", "[]", "{\"a\":", "[1,", 3, true, nullptr};
    testing::internal::CaptureStderr();
    for (const auto& fn : functions) {
        for (const auto& g : garbage) {
            for (int arity : {0, 1, 2, 3, 4, 6}) {
                std::string answer = probe.string(fn, std::vector<CoreEngine::Arg>(arity, g));
                EXPECT_NE(answer, "undefined") << fn;
            }
        }
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Tarvish core JS error"), std::string::npos) << log.substr(0, 500);
    auto dump = JSONValue::parse(probe.debug(""));
    ASSERT_TRUE(dump);
    EXPECT_EQ((*dump)["errors"]->arrayItems()->size(), 0u) << (*dump)["errors"]->json();
}
