// Tool detection: program look-ups that never put a name into a command line, the recent
// folders the privacy rule allows, and what the core script is asked.
#include <gtest/gtest.h>

#include "CentralHarness.hpp"
#include "core/ToolInfo.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

ToolInfo toolWith(const std::string& id, std::optional<JSONValue> detect) {
    ToolInfo t;
    t.id = id;
    t.name = id;
    t.detect = std::move(detect);
    return t;
}

}  // namespace

TEST(ToolDetection, RulesAreDistinctAndOnlySafeNames) {
    std::vector<ToolInfo> catalogue = {
        toolWith("a", JSONValue::object({{"cli", "git"}, {"files", JSONValue::array({".git", 3, "package.json"})}})),
        toolWith("b", JSONValue::object({{"cli", "git"}, {"files", JSONValue::array({"package.json"})}})),
        toolWith("c", JSONValue::object({{"cli", "rm -rf ~; true"}})),
        toolWith("d", JSONValue::object({{"cli", 5}, {"files", "not-a-list"}})),
        toolWith("e", JSONValue("not-an-object")),
        toolWith("f", std::nullopt),
        toolWith("g", JSONValue::object({{"cli", "g++"}})),
    };
    auto rules = ToolDetection::rules(catalogue);
    EXPECT_EQ(rules.clis, (std::vector<std::string>{"git", "g++"}));
    EXPECT_EQ(rules.files, (std::vector<std::string>{".git", "package.json"}));
}

// The names a look may ask the shell about: letters, digits and . _ + - only. The check holds
// nothing that the end of the process destroys, so a look still running on a worker thread when
// the application exits reads nothing freed (the request fuzzer found that with a static pattern).
TEST(ToolDetection, ProgramNamesAreLettersDigitsAndFourMarks) {
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {{"git", true},   {"g++", true},   {"python3.11", true}, {"docker-compose", true}, {"a_b", true},
                 {"", false},     {"rm -rf", false}, {"a/b", false},     {"$(true)", false},       {"a;b", false},
                 {"~", false},    {"a\nb", false}, {"caf\xC3\xA9", false}, {"*", false}};
    for (const auto& c : cases) EXPECT_EQ(ToolDetection::isProgramName(c.name), c.allowed) << c.name;
}

TEST(ToolDetection, ProgramLookUpTakesTheNameAsAnArgument) {
    EXPECT_TRUE(ToolDetection::programInstalled("sh"));
    EXPECT_FALSE(ToolDetection::programInstalled("tarvish-no-such-program"));
    // Would succeed if pasted into the line; as an argument it is no program name at all.
    EXPECT_FALSE(ToolDetection::programInstalled("sh || true"));
    EXPECT_FALSE(ToolDetection::programInstalled("$(true)"));
    EXPECT_FALSE(ToolDetection::programInstalled(""));
}

using DetectEnvironmentTest = CentralTest;

TEST_F(DetectEnvironmentTest, ScansTenAllowedFoldersAndPublishesEight) {
    ProjectDir root;
    TempDir historyDir;
    std::string history;
    // Twelve usable folders, one that vanished, one outside every open project.
    for (int i = 1; i <= 12; ++i) history += R"({"display":"x","project":")" + root.make("p" + std::to_string(i)) + "\"}\n";
    history += R"({"display":"x","project":")" + root / "gone" + "\"}\n";
    history += R"({"display":"x","project":"/usr/share"})" "\n";
    writeFile(historyDir / "history.jsonl", history);
    app->claudeHistory = historyDir / "history.jsonl";
    writeFile(root / "p12/package.json", "{}");
    root.make("p11/docs");
    open(root.path());

    engine().string("setTools", {R"([{"id":"node","name":"Node","color":"#000","pill":"node","requires":[],
        "detect":{"cli":"sh","files":["package.json","docs"]}},
      {"id":"other","name":"O","color":"#000","pill":"o","requires":[],"detect":{"cli":"sh"}},
      {"id":"none","name":"N","color":"#000","pill":"n","requires":[],"detect":{"cli":"tarvish-no-such-program"}}])"});
    engine().string("setDetected", {R"(["node"])"});
    app->tools.set(engine().tools());
    engine().string("clearCalls");

    app->detectEnvironment();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !calls("detectTools").empty(); }, 20));
    MainQueue::drain();

    auto call = calls("detectTools")[0];
    EXPECT_EQ(call[1].string(), R"(["sh"])") << "one look-up per program";
    auto folders = JSONValue::parse(*call[2].string());
    ASSERT_TRUE(folders && folders->objectItems());
    EXPECT_EQ(folders->objectItems()->size(), 10u);
    // The history is newest first: p12 leads.
    EXPECT_EQ((*folders)[root / "p12"], JSONValue::array({"package.json"}));
    EXPECT_EQ((*folders)[root / "p11"], JSONValue::array({"docs"}));
    EXPECT_EQ((*folders)[root / "p10"], JSONValue::array({}));
    EXPECT_FALSE((*folders)[root / "p2"]) << "only the first ten are scanned";

    EXPECT_EQ(app->toolDetection().detected.get(), std::set<std::string>{"node"});
    ASSERT_EQ(app->toolDetection().recentProjects.get().size(), 8u);
    EXPECT_EQ(app->toolDetection().recentProjects.get().front(), root / "p12");
}

TEST_F(DetectEnvironmentTest, ToolLookUpAndPresetReset) {
    engine().string("setTools", {R"([{"id":"git","name":"Git","color":"#000","pill":"git","requires":[]}])"});
    app->tools.set(engine().tools());
    ASSERT_TRUE(app->tool("git"));
    EXPECT_FALSE(app->tool("Git"));

    app->presetOverrides.set(JSONValue::object({{"git", JSONValue::object({{"hidden", JSONValue::array({"push"})}})},
                                                {"npm", JSONValue::object({})}}));
    app->resetPresets("git");
    EXPECT_EQ(app->presetOverrides.get(), JSONValue::object({{"npm", JSONValue::object({})}}));
    auto saved = JSONValue::parse(readFile(Paths::config()));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["presetOverrides"], app->presetOverrides.get());

    std::filesystem::remove(Paths::config());
    app->resetPresets("docker");  // no overrides for it: still saved
    EXPECT_TRUE(std::filesystem::exists(Paths::config()));
}
