// Share approvals with the shipped script and real git: what a guest's needs become, the one
// question on the bar, what "Share" and "Cancel" store, pull requests through a `gh` stand-in,
// and the diff needs that must run nothing (outside options, shell words, unknown revisions).
#include "room/ShareApproval.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../app/PromptsHarness.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "transcript/ChatFiles.hpp"

namespace tarvish::test {
namespace {

namespace fs = std::filesystem;

std::string fakeKeyLine() { return Text::join({"PAYMENT", "API", "KEY"}, "_") + "=" + Text::join({"pk9x", "7m2v8q", "4w1z6r3"}, "-"); }

class ShareApprovalTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        ChatFiles::useFolder(dir / "asked");
        root = dir / "shop";
        std::string numbered;
        for (int n = 1; n <= 100; ++n) numbered += "let line" + std::to_string(n) + " = " + std::to_string(n) + "\n";
        writeFile(root + "/src/checkout.ts", numbered);
        writeFile(root + "/.env", "A=1\n");
        git({"init", "-q"});
        git({"add", "-A"});
        git({"commit", "-qm", "one"});
        writeFile(root + "/src/checkout.ts", numbered + "let changed = true\n");
        ShareApproval::askUser() = [this](const std::shared_ptr<Session>&, const std::string& q, const std::vector<std::string>& options,
                                          const std::string& d, ShareApproval::Reply reply) {
            ++asked;
            question = q;
            details = d;
            EXPECT_EQ(options, (std::vector<std::string>{"Share", "Cancel"}));
            reply(answer);
        };
    }
    void TearDown() override {
        ShareStore::flush();  // the folder goes with the test
        ChatFiles::useFolder("");
        PromptsTest::TearDown();
    }
    void git(std::vector<std::string> args) {
        std::vector<std::string> argv{"git", "-c", "user.name=T", "-c", "user.email=t@localhost", "-c", "commit.gpgsign=false"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(Shell::runArgv(argv, root, std::nullopt, {}, 20).status, 0);
    }
    // Runs one request to its end; the follow-up calls counted.
    int request(const std::vector<JSONValue>& needs, const std::string& who = "grok:grok-4.7") {
        int followUps = 0;
        bool settled = false;
        ShareApproval::request(nullptr, key, who, needs, root, [&] { ++followUps; }, [&] { settled = true; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return settled; }, 60)) << "the approval settles";
        return followUps;
    }
    std::vector<SharedPart> stored() { return ShareStore::shared().load(key).shares; }
    static JSONValue need(const std::string& json) { return *JSONValue::parse(json); }

    TempDir dir;
    std::string root;
    std::string key = "approval-" + Text::newUuid();
    std::optional<std::string> answer = std::string("Share");
    int asked = 0;
    std::string question, details;
};

TEST_F(ShareApprovalTest, FileNeedsAndTheirLineRanges) {
    struct Row {
        const char* name;
        std::string lines;  // the need's "lines" member as JSON, "" for none
        std::optional<long long> from, to;
    };
    const std::vector<Row> rows = {
        {"two numbers", "[10,80]", 10, 80},       {"a fraction cut toward zero", "[10.9,80]", 10, 80},
        {"a text counts as line 1", "[\"a\",80]", 1, 80}, {"one element: the whole file", "[10]", 1, 101},
        {"three elements: the whole file", "[1,2,3]", 1, 101},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ShareApproval::Item> items;
        const std::string json = R"({"kind":"file","path":"src/checkout.ts")" + (row.lines.empty() ? "" : ",\"lines\":" + row.lines) + "}";
        ShareApproval::collect({}, {need(json)}, "grok", root, 4, [&](std::vector<ShareApproval::Item> got) { items = std::move(got); });
        ASSERT_EQ(items.size(), 1u);
        ASSERT_TRUE(items[0].share);
        EXPECT_EQ(items[0].share->from, row.from);
        EXPECT_EQ(items[0].share->to_line, row.to);
        EXPECT_EQ(items[0].share->kind, "file");
        EXPECT_EQ(items[0].share->by, "you");
        EXPECT_EQ(items[0].share->turn, 4);
    }
    std::vector<ShareApproval::Item> refused;
    ShareApproval::collect({}, {need(R"({"kind":"file","path":".env"})")}, "grok", root, 0,
                           [&](std::vector<ShareApproval::Item> got) { refused = std::move(got); });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].title, ".env");
    EXPECT_EQ(refused[0].problem, "Environment files hold secrets, so they aren't shared.");
    EXPECT_NE(ShareApproval::details(app->engine(), refused).find(".env — can't share: Environment files"), std::string::npos);
}

TEST_F(ShareApprovalTest, NothingAskableAsksNothing) {
    EXPECT_EQ(request({need("3"), need(R"({"kind":"video"})"), need(R"({"path":"x"})")}), 0);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(readFile(Paths::logFile()).find("share asked by=grok:grok-4.7 items=0"), std::string::npos);
}

TEST_F(ShareApprovalTest, ShareStoresOneGroupAndCancelOneDeclinedRecord) {
    const std::vector<JSONValue> needs{need(R"({"kind":"file","path":"src/checkout.ts","lines":[10,80]})"), need(R"({"kind":"diff"})")};
    EXPECT_EQ(request(needs), 1);
    EXPECT_EQ(question, "Grok wants to see checkout.ts (lines 10–80) and the git diff. Share?");
    EXPECT_NE(details.find("src/checkout.ts — 71 lines"), std::string::npos) << details;
    auto parts = stored();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].group && parts[0].group == parts[1].group);
    EXPECT_EQ(parts[1].kind, "diff");
    EXPECT_EQ(parts[1].title, "the git diff");
    EXPECT_NE(parts[1].text.find("+let changed = true"), std::string::npos);

    key = "approval-" + Text::newUuid();
    answer = "Cancel";
    const std::vector<JSONValue> three{needs[0], needs[1], need(R"({"kind":"pr","pr":3})")};
    EXPECT_EQ(request(three), 0);
    parts = stored();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].kind, "declined");
    EXPECT_EQ(parts[0].text, "");
    EXPECT_EQ(parts[0].by, "you");
    EXPECT_EQ(parts[0].title, "src/checkout.ts (lines 10–80), the git diff, pull request #3");

    key = "approval-" + Text::newUuid();
    answer.reset();  // the question went away unanswered
    EXPECT_EQ(request({needs[0]}), 0);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].kind, "declined");
}

// The need chooses which diff is shown and nothing else: options that write files or run
// programs, shell words and unknown revisions run nothing.
TEST_F(ShareApprovalTest, DiffNeedsRunOnlyAPlainGitDiff) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool runs;
    };
    const std::vector<Row> rows = {
        {"plain", {}, true},
        {"a revision and a path", {"HEAD", "--", "src"}, true},
        {"a range", {"HEAD~0..HEAD", "--stat"}, true},
        {"--output writes a file", {"--output=x"}, false},
        {"an external diff", {"--ext-diff"}, false},
        {"a text converter", {"--textconv"}, false},
        {"-c sets a config", {"-c", "diff.external=touch x"}, false},
        {"a shell word", {"$(touch x)"}, false},
        {"a shell word after the dashes", {"--", ":(top)$(touch x)"}, false},
        {"a path outside", {"HEAD", "--", "../"}, false},
        {"an unknown revision", {"nosuchrev"}, false},
        {"a revision that starts with a dash", {"-HEAD"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue::Array argv{"git", "diff"};
        for (const auto& a : row.args) argv.push_back(a);
        EXPECT_EQ(ShareApproval::diffArgv(JSONValue(argv).json(), root).has_value(), row.runs);
    }
    for (const auto& bad : {R"(["sh","-c","touch x"])", R"(["git","log"])", "git diff", R"(["git"])"})
        EXPECT_FALSE(ShareApproval::diffArgv(bad, root)) << bad;

    // Through a whole request: the item cannot go and nothing was created.
    JSONValue::Array words{"$(touch x)"};
    const std::vector<JSONValue> needs{JSONValue::object({{"kind", "diff"}, {"args", JSONValue(words)}}),
                                       need(R"({"kind":"diff","args":["--output=x"]})")};
    EXPECT_EQ(request(needs), 0);
    EXPECT_NE(details.find("can't share: git couldn't make it"), std::string::npos) << details;
    EXPECT_TRUE(stored().empty());
    for (const auto& where : {root, fs::current_path().string()}) EXPECT_FALSE(fs::exists(where + "/x")) << where;
}

TEST_F(ShareApprovalTest, DiffsHoldingSecretsLeftOutFilesAndEmptyDiffs) {
    writeFile(root + "/src/config.ts", fakeKeyLine() + "\n");
    git({"add", "src/config.ts"});
    git({"commit", "-qm", "two"});
    writeFile(root + "/src/config.ts", fakeKeyLine() + "\n" + fakeKeyLine() + "x\n");
    // The key's lines are left out and named; the rest of the change goes.
    EXPECT_EQ(request({need(R"({"kind":"diff"})")}), 1);
    EXPECT_NE(details.find("src/config.ts: 2 lines with an API key"), std::string::npos) << details;
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].text.find(fakeKeyLine()), std::string::npos) << stored()[0].text;
    EXPECT_NE(stored()[0].text.find("+let changed = true"), std::string::npos) << stored()[0].text;
    // What the filter missed is still refused whole: a shape the native side knows.
    auto missed = ShareApproval::diffShare(app->engine(), "diff --git a/a.ts b/a.ts\n+const k = \"sk-" + std::string(24, 'q') + "\"\n",
                                           "the git diff", "grok", 0);
    ASSERT_TRUE(missed);
    EXPECT_FALSE(missed->share);
    EXPECT_EQ(missed->problem, std::optional<std::string>("holds an API key"));

    auto withEnv = ShareApproval::diffShare(app->engine(),
                                            "diff --git a/a.ts b/a.ts\n+a\ndiff --git a/.env b/.env\n+B=2\ndiff --git a/keys/k b/keys/k\n+k\n",
                                            "the git diff", "grok", 0);
    ASSERT_TRUE(withEnv && withEnv->share);
    EXPECT_EQ(withEnv->note, "left out: .env, keys/k");
    EXPECT_EQ(withEnv->share->note, withEnv->note);
    EXPECT_EQ(withEnv->share->text.find("B=2"), std::string::npos);
    EXPECT_FALSE(ShareApproval::diffShare(app->engine(), "\n  \n\n", "the git diff", "grok", 0)) << "no changes";
    auto plain = ShareApproval::diffShare(app->engine(), "diff --git a/a b/a\n+a\n", "t", "grok", 0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->note) << "nothing left out, no note";

    SharedPart three;
    three.text = "a\nb\n";
    EXPECT_EQ(ShareApproval::details(app->engine(), {ShareApproval::Item{three, "t", {}, {}, {}, {}}}), "t — 3 lines");
}

// A diff asked for by a guest, made by real git over every shape of name git writes its own
// way (spaces, quotes, tabs, non-ASCII, renames in and out of a private name, binaries): no change
// of a private file goes, every other change does, and the list under the question names both.
TEST_F(ShareApprovalTest, ADiffLeavesOutPrivateFilesWhateverTheirNamesLookLike) {
    struct Row {
        std::string before, after;  // the committed name and the name in the change
        bool secret;                // a file the path rule keeps private
        bool binary = false;
        std::string mark() const { return "mark-" + std::to_string(std::hash<std::string>{}(after) % 100000); }
    };
    const std::vector<Row> rows = {
        {"my app/.env", "my app/.env", true},
        {"d\u00e9j\u00e0/.env", "d\u00e9j\u00e0/.env", true},
        {"q\"uote/.env", "q\"uote/.env", true},
        {"tab\tdir/.env", "tab\tdir/.env", true},
        {"old name.txt", "my app/.ENV", true},
        {".pgpass", "notes b.txt", true},
        {".git-credentials", ".git-credentials", true},
        {"deploy/id_rsa", "deploy/id_rsa", true, true},
        {"my app/main.ts", "my app/main.ts", false},
        {"d\u00e9j\u00e0/vu.ts", "d\u00e9j\u00e0/vu.ts", false},
        {"old name.ts", "new name.ts", false},
        {"img.dat", "img.dat", false, true},
    };
    auto body = [](const Row& r, bool changed) {
        std::string text = r.binary ? std::string("bin\0ary\n", 8) : std::string();
        text += "first line of " + r.before + "\nsecond line\nthird line\nfourth line\n";
        if (changed) text += r.mark() + "\n";
        return text;
    };
    for (const auto& r : rows) writeFile(root + "/" + r.before, body(r, false));
    git({"add", "-A"});
    git({"commit", "-qm", "names"});
    for (const auto& r : rows) {
        if (r.before != r.after) {
            fs::create_directories(fs::path(root + "/" + r.after).parent_path());
            git({"mv", r.before, r.after});
        }
        writeFile(root + "/" + r.after, body(r, true));
    }
    git({"add", "-A"});

    EXPECT_EQ(request({need(R"({"kind":"diff","args":["HEAD"]})")}), 1);
    auto parts = stored();
    ASSERT_EQ(parts.size(), 1u) << details;
    const std::string& text = parts[0].text;
    const std::string list = details.substr(0, details.find("\n  · "));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.after);
        const std::string listed = "\n  · " + r.after;
        if (r.secret) {
            EXPECT_EQ(text.find(r.mark()), std::string::npos) << text;
            EXPECT_EQ(details.find(listed), std::string::npos) << details;
            EXPECT_NE(list.find(r.after), std::string::npos) << "named as left out: " << list;
        } else {
            if (!r.binary) EXPECT_NE(text.find(r.mark()), std::string::npos) << text;
            EXPECT_NE(details.find(listed), std::string::npos) << details;
        }
    }
    EXPECT_EQ(parts[0].note.value_or("").find("left out: "), 0u);
}

TEST_F(ShareApprovalTest, ADiffLeavesOutTheLinesThatHoldASecretAndSaysSo) {
    const std::string password = Text::join({"hunter", "2zzz"}, "");
    writeFile(root + "/src/db.ts", "const port = 5432;\n");
    git({"add", "-A"});
    git({"commit", "-qm", "db"});
    writeFile(root + "/src/db.ts", "const port = 5432;\nconst DB_PASSWORD = \"" + password + "\";\nconst url = \"postgres://app:" +
                                        password + "@db.internal/shop\";\nconst pool = 4;\n");
    EXPECT_EQ(request({need(R"({"kind":"diff"})")}), 1);
    auto parts = stored();
    ASSERT_EQ(parts.size(), 1u) << details;
    EXPECT_EQ(parts[0].text.find(password), std::string::npos) << parts[0].text;
    EXPECT_NE(parts[0].text.find("+const pool = 4;"), std::string::npos) << parts[0].text;
    EXPECT_NE(details.find("src/db.ts: 2 lines with a password and a password in a web address"), std::string::npos) << details;
}

TEST_F(ShareApprovalTest, PullRequestsAreFetchedAfterShare) {
    // A gh stand-in: a diff for pull request 7, a failure for any other.
    writeFile(dir / "bin/gh", "#!/bin/sh\n[ \"$1 $2 $3\" = \"pr diff 7\" ] || exit 1\n"
                              "printf 'diff --git a/a.ts b/a.ts\\n+from the pull request\\n'\n");
    fs::permissions(dir / "bin/gh", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir / "bin" + ":" + path).c_str(), 1);
    EXPECT_EQ(request({need(R"({"kind":"pr","pr":7})"), need(R"({"kind":"pr","pr":8})"), need(R"({"kind":"pr","pr":0})")}), 1);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_NE(details.find("pull request #7 — fetched when you share"), std::string::npos) << details;
    auto parts = stored();
    ASSERT_EQ(parts.size(), 1u) << "the failed fetch is skipped, the others stored";
    EXPECT_EQ(parts[0].kind, "diff");
    EXPECT_EQ(parts[0].title, "pull request #7");
    EXPECT_NE(parts[0].text.find("+from the pull request"), std::string::npos);
    EXPECT_NE(readFile(Paths::logFile()).find("share approved by=grok:grok-4.7 kept=1"), std::string::npos);
}

// Claude's share on the real bar: the question with its list, Share stores the part under its own
// id, a newer question makes the older one a no.
TEST_F(ShareApprovalTest, ClaudesShareOnTheBar) {
    ShareApproval::askUser() = ShareApproval::askOnBar;
    auto s = open();
    ShareStore::Request r{"claude", "grok", root, std::nullopt, "src/checkout.ts", "10-80", std::nullopt, "why", 0};
    auto part = ShareStore::make(r, app->engine());
    ASSERT_TRUE(part.ok());
    const std::string chat = Asker::storeKey(*s);
    std::vector<std::string> replies;
    auto done = [&](std::string reply) { replies.push_back(JSONValue::parse(reply)->stringOr("status")); };
    ShareApproval::claude(s, chat, *part, done);
    auto ui = app->ui(s->id);
    ASSERT_TRUE(ui->askPrompt.get());
    EXPECT_EQ(ui->askPrompt.get()->question, "Claude wants to share checkout.ts (lines 10–80) with Grok. Share?");
    EXPECT_EQ(ui->askPrompt.get()->options, (std::vector<std::string>{"Share", "Cancel"}));
    EXPECT_EQ(ui->askDetails.get(), std::optional<std::string>("src/checkout.ts — 71 lines (why)"));

    ShareApproval::claude(s, chat, *part, done);
    EXPECT_EQ(replies, (std::vector<std::string>{"declined"})) << "the older question is a no";
    ui->answer(std::string("Share"));
    EXPECT_EQ(replies, (std::vector<std::string>{"declined", "shared"}));
    auto parts = ShareStore::shared().load(chat).shares;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].group, parts[0].id);

    ShareApproval::claude(nullptr, chat, *part, done);
    EXPECT_EQ(replies.back(), "declined") << "no bar: a no at once";
    EXPECT_EQ(ShareStore::shared().load(chat).shares.size(), 1u);
}

// The asking road: a guest's answer with NEED lines puts one question on the session's bar, and
// Share asks the guest once more, with the parts in its prompt.
TEST_F(ShareApprovalTest, AnAnswersNeedsBecomeTheBarsQuestionAndShareAsksAgain) {
    ShareApproval::askUser() = ShareApproval::askOnBar;
    auto s = open();
    writeFile(s->project + "/src/checkout.ts", "let a = 1\nlet b = 2\n");
    std::vector<std::string> prompts;
    Asker::answerer() = [&](const std::string&, const std::string& prompt, const std::optional<std::string>&) {
        prompts.push_back(prompt);
        return Asker::Answered{prompts.size() == 1 ? "Let me look.\nNEED: src/checkout.ts 1-2" : "Thanks, found it.", false, std::nullopt};
    };
    AskPick pick;
    pick.who = "grok:grok-4.7";
    pick.mode = "context";
    Asker::ask(pick, "the total", "the total", s, "");
    auto ui = app->ui(s->id);
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->askPrompt.get().has_value(); }, 20));
    EXPECT_EQ(ui->askPrompt.get()->question, "Grok wants to see checkout.ts (lines 1\u20132). Share?");
    ui->answer(std::string("Share"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return prompts.size() == 2; }, 20));
    EXPECT_NE(prompts[1].find("let a = 1"), std::string::npos) << prompts[1];
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(prompts.size(), 2u) << "the follow-up's answer asks nothing more";
}

}  // namespace
}  // namespace tarvish::test
