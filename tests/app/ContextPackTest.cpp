// The context pack: what the core script's buildContext receives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "CentralHarness.hpp"
#include "core/ToolInfo.hpp"
#include "core/ToolStatus.hpp"

using namespace tarvish;
using namespace tarvish::test;

// Checks which projects are read out of the history text, then builds whole context packs and
// inspects the JSON handed to the script's buildContext. The history cases need no state: they
// pass text to a function and compare names. The pack cases set up folders, history and tool state
// first, open a tab on the root folder, where projects are involved, and then build. The pack is
// delivered through a callback, so the fixture turns the main queue until it arrives.
TEST(ContextPackHistory, ProjectsOfTheLastLinesOldestFirstEachOnce) {
    auto line = [](const std::string& p) { return R"({"display":"x","project":")" + p + "\"}\n"; };
    // Text that is not JSON, an empty line and a JSON array are skipped. The second A adds
    // nothing, and A keeps the place of its first mention.
    EXPECT_EQ(AppState::historyProjects(line("A") + line("B") + "not json\n\n" + line("A") + "[1]\n" + line("C")),
              (std::vector<std::string>{"A", "B", "C"}));

    // With the 5,000 lines added below this makes 5,001, so "old" is one line too far back. The
    // loop starts at 0, which is even, so Y comes before X.
    std::string long_ = line("old");
    for (int i = 0; i < 5000; ++i) long_ += line(i % 2 ? "X" : "Y");
    EXPECT_EQ(AppState::historyProjects(long_), (std::vector<std::string>{"Y", "X"}))
        << "a project named only before the last 5,000 lines is no candidate";
}

namespace {

class ContextPackTest : public CentralTest {
protected:
    // Builds one pack and returns the info object the script was given. The stub answers "pack of
    // N" with the number of projects, which ties the delivered text to this very call. The
    // recorded calls are cleared at the end, so a test can build twice and still find exactly one
    // call each time.
    JSONValue build() {
        std::optional<std::string> text;
        app->buildContextPack([&](std::string t) { text = std::move(t); });
        EXPECT_TRUE(MainQueue::runUntil([&] { return text.has_value(); }, 30));
        auto call = calls("buildContext");
        EXPECT_EQ(call.size(), 1u);
        if (call.empty()) return {};
        EXPECT_EQ(*text, "pack of " + std::to_string((*JSONValue::parse(*call[0][1].string()))["projects"]->arrayItems()->size()));
        engine().string("clearCalls");
        return *JSONValue::parse(*call[0][1].string());
    }
    TempDir historyDir;
};

}  // namespace

TEST_F(ContextPackTest, ProjectsAreFilteredCutAndDescribed) {
    ProjectDir root;
    writeFile(historyDir / "history.jsonl", R"({"display":"hi","project":"/h"})" "\n");
    app->claudeHistory = historyDir / "history.jsonl";
    std::vector<std::string> known;
    // With the two insertions below the list has 19 entries: p0, vanished, /usr/share, p1 to p16.
    // The filter drops /usr/share, the cut at 15 leaves p0, vanished and p1 to p13, and dropping
    // vanished leaves 14.
    for (int i = 0; i < 17; ++i) known.push_back(root.make("p" + std::to_string(i)));
    known.insert(known.begin() + 1, root / "vanished");
    known.insert(known.begin() + 2, "/usr/share");  // outside every open project
    app->toolDetection().recentProjects.set(known);
    open(root.path());

    const std::string p0 = known[0];
    writeFile(p0 + "/CLAUDE.md", std::string(63999, 'a'));
    writeFile(p0 + "/package.json", std::string(64000, 'b'));
    root.make("p0/docs");
    // Index 3 is p1, moved back by the two insertions. The bytes 0xff and 0xfe cannot occur in
    // valid UTF-8.
    writeFile(known[3] + "/CLAUDE.md", std::string("bad \xff\xfe utf-8"));

    auto info = build();
    ASSERT_TRUE(info.objectItems());
    // The seven are historyJsonl, home, projects, clis, enabledTools, installedActions and
    // availableActions.
    EXPECT_EQ(info.objectItems()->size(), 7u);
    EXPECT_EQ(info.stringAt("historyJsonl"), R"({"display":"hi","project":"/h"})" "\n");
    EXPECT_EQ(info.stringAt("home"), Paths::home());

    auto projects = *info["projects"]->arrayItems();
    // 15 taken after the privacy filter; the vanished one among them is dropped afterwards.
    ASSERT_EQ(projects.size(), 14u);
    EXPECT_EQ(projects[0].stringAt("path"), p0);
    EXPECT_EQ(projects[1].stringAt("path"), known[3]);
    auto files = *projects[0]["files"];
    EXPECT_EQ(files["CLAUDE.md"]->string()->size(), 63999u) << "under 64,000 bytes: the text";
    EXPECT_EQ(files["package.json"], JSONValue(true)) << "64,000 bytes: true";
    EXPECT_EQ(files["docs"], JSONValue(true)) << "a folder: true";
    EXPECT_EQ((*projects[1]["files"])["CLAUDE.md"], JSONValue(true)) << "not text: true";
    EXPECT_FALSE((*projects[1]["files"])["package.json"]) << "missing: no member";
}

// A repository decides what its context files are: a link out of the project, or into a guarded
// folder, is not read; a FIFO or a link to /dev/zero is never opened.
TEST_F(ContextPackTest, ContextFilesAreReadWhereTheyReallyLie) {
    ProjectDir root, outside;
    writeFile(outside / "secret.txt", "outside the project");
    const std::string p = root.make("p");
    writeFile(p + "/inner.md", "inside");
    std::filesystem::create_symlink(outside / "secret.txt", p + "/CLAUDE.md");
    ASSERT_EQ(::mkfifo((p + "/package.json").c_str(), 0600), 0);
    const std::string q = root.make("q");
    std::filesystem::create_symlink("/dev/zero", q + "/CLAUDE.md");
    // The target lies under the opened root but outside q, so the boundary is the listed project
    // and not the folder of the tab.
    std::filesystem::create_symlink(p + "/inner.md", q + "/package.json");  // another open project
    const std::string r = root.make("r");
    // The link is made before its target, which is allowed; the target has to exist by the time
    // the pack is built.
    std::filesystem::create_symlink(r + "/real.md", r + "/CLAUDE.md");
    writeFile(r + "/real.md", "linked inside");
    app->toolDetection().recentProjects.set({p, q, r});
    open(root.path());

    auto start = std::chrono::steady_clock::now();
    // The array is copied into a local, so it outlives the temporary that build() returns.
    auto projects = *build()["projects"]->arrayItems();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a blocking read never ends";
    ASSERT_EQ(projects.size(), 3u);
    auto files = [&](std::size_t i) { return *projects[i]["files"]; };
    EXPECT_EQ(files(0)["CLAUDE.md"], JSONValue(true)) << "a link out of the project is not read";
    EXPECT_EQ(files(0)["package.json"], JSONValue(true)) << "a FIFO is not opened";
    EXPECT_EQ(files(1)["CLAUDE.md"], JSONValue(true)) << "/dev/zero is not read";
    EXPECT_EQ(files(1)["package.json"], JSONValue(true)) << "another project's file is outside this one";
    EXPECT_EQ(files(2)["CLAUDE.md"], JSONValue("linked inside")) << "a link within the project is followed";
}

// No recent projects are set here, so the candidates come from the history in its own order. A
// history file that does not exist gives empty text and no projects, not a failure.
TEST_F(ContextPackTest, WithoutKnownProjectsTheHistoryNamesThem) {
    ProjectDir root;
    const std::string a = root.make("a"), b = root.make("b");
    writeFile(historyDir / "history.jsonl", R"({"project":")" + a + R"("})" "\n" R"({"project":")" + b + R"("})" "\n");
    app->claudeHistory = historyDir / "history.jsonl";
    open(root.path());
    auto projects = *build()["projects"]->arrayItems();
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].stringAt("path"), a);

    app->claudeHistory = historyDir / "missing.jsonl";
    auto none = build();
    EXPECT_EQ(none.stringAt("historyJsonl"), "");
    EXPECT_TRUE(none["projects"]->arrayItems()->empty());
}

TEST_F(ContextPackTest, ToolsAndActions) {
    // The first requirement alone decides the cli entry. The second one of gh adds nothing, web
    // starts with a url so its curl is ignored, and an empty list gives no entry; four remain, in
    // tool order.
    engine().string("setTools", {R"([
      {"id":"git","name":"Git","color":"#000","pill":"git","requires":[{"cli":"git"}]},
      {"id":"gh","name":"GitHub","color":"#000","pill":"gh","requires":[{"cli":"gh"},{"cli":"git"}]},
      {"id":"npm","name":"npm","color":"#000","pill":"npm","requires":[{"cli":"npm"}]},
      {"id":"fly","name":"Fly","color":"#000","pill":"fly","requires":[{"cli":"flyctl"}]},
      {"id":"web","name":"Web","color":"#000","pill":"web","requires":[{"url":"x"},{"cli":"curl"}]},
      {"id":"none","name":"None","color":"#000","pill":"n","requires":[]}])"});
    // The script has the new list, but the state keeps its own copy, which is set here by hand.
    app->tools.set(engine().tools());
    // npm is the one detected tool, yet git and gh are also expected as installed: ready and
    // needs-auth both imply that the program is there.
    app->toolDetection().detected.set({"npm"});
    app->toolStatus.set({{"git", ToolStatus::ready()},
                         {"gh", ToolStatus::needsAuth("Run gh auth login.")},
                         {"npm", ToolStatus::checking()},
                         {"fly", ToolStatus::missing("Install flyctl.")}});
    app->enabledTools.set({"git"});
    // Of these three, U1 alone has an id, so it is the one user button that appears among the
    // installed actions.
    app->buttons().setUser({JSONValue::object({{"id", "U1"}}), JSONValue::object({{"label", "no id"}}), JSONValue("x")});

    auto info = build();
    auto clis = *info["clis"]->arrayItems();
    ASSERT_EQ(clis.size(), 4u) << "no cli in the first requirement: no entry";
    EXPECT_EQ(clis[0], JSONValue::object({{"cli", "git"}, {"installed", true}, {"authed", true}}));
    EXPECT_EQ(clis[1], JSONValue::object({{"cli", "gh"}, {"installed", true}, {"authed", false}}));
    EXPECT_EQ(clis[2], JSONValue::object({{"cli", "npm"}, {"installed", true}})) << "checking: no authed";
    // A missing tool gets an explicit false for authed, whereas one still being checked has no
    // such member.
    EXPECT_EQ(clis[3], JSONValue::object({{"cli", "flyctl"}, {"installed", false}, {"authed", false}}));

    EXPECT_EQ(*info["enabledTools"], JSONValue::array({"git"}));
    EXPECT_EQ(*info["installedActions"], JSONValue::array({"git.preset", "U1"}));
    // The available actions are passed on as the script gave them, even an entry that is not an
    // object; the installed list above holds ids and so leaves that entry out.
    EXPECT_EQ(*info["availableActions"], JSONValue::array({JSONValue::object({{"id", "git.preset"}}), "not-an-object"}));
}
