// The "What's this?" store: a card asks once and keeps its answer, a failed ask is asked again
// when the card reopens, only one card is open; the info records the script gets for a helper and
// a process; and the Bash call in a transcript that started a process.
#include "activity/ActivityExplain.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

namespace {

using State = ActivityExplain::State;

ActivityExplain::Ran never(const std::string&, const std::string&, const std::optional<std::string>&) {
    return {"", true};
}

ActivityClaude owner() {
    ActivityClaude c;
    c.id = "tab-1";
    c.name = "tarvish-site";
    return c;
}

std::string bashLine(const std::string& command, const std::string& description) {
    JSONValue input = JSONValue::object({{"command", command}});
    if (!description.empty()) input = input.with("description", description);
    JSONValue item = JSONValue::object({{"type", "tool_use"}, {"name", "Bash"}, {"input", input}});
    return JSONValue::object({{"type", "assistant"},
                              {"message", JSONValue::object({{"content", JSONValue::array({item})}})}})
        .json();
}

}  // namespace

TEST(ActivityExplain, ACardAsksOnceAndAFailedOneAsksAgain) {
    ActivityExplain store(never);
    int asked = 0;
    auto ask = [&asked, &store] {
        ++asked;
        store.setState("p:1", State::asking());
    };
    store.toggle("p:1", ask);
    EXPECT_EQ(store.open.get(), std::optional<std::string>("p:1"));
    EXPECT_EQ(asked, 1);
    store.toggle("p:1", ask);  // the same pill closes its card
    EXPECT_EQ(store.open.get(), std::nullopt);
    store.toggle("p:1", ask);  // reopened while asking: the spinner, no second ask
    EXPECT_EQ(asked, 1);

    // Another pill moves the one open card; the first run's answer is kept for its reopening.
    int askedHelper = 0;
    store.toggle("h:x", [&askedHelper] { ++askedHelper; });
    EXPECT_EQ(store.open.get(), std::optional<std::string>("h:x"));
    EXPECT_EQ(askedHelper, 1);
    store.setState("p:1", State::answer("It watches files.", true));
    store.toggle("p:1", ask);
    EXPECT_EQ(store.open.get(), std::optional<std::string>("p:1"));
    EXPECT_EQ(asked, 1);

    // A failed ask is tried again on the next opening.
    store.setState("h:x", State::failed("No answer came back."));
    store.toggle("h:x", [&askedHelper] { ++askedHelper; });
    EXPECT_EQ(askedHelper, 2);
    store.close();
    EXPECT_EQ(store.open.get(), std::nullopt);
}

TEST(ActivityExplain, HelperRecordsTellLoopingOnlyWhenItLoops) {
    struct Row {
        const char* name;
        bool looping;
        long long repeats;
        std::optional<std::string> want;
    } rows[] = {
        {"not looping", false, 9, std::nullopt},
        {"3 repeats", true, 3, "it is spending tokens fast"},
        {"4 repeats", true, 4, "it did the same step 4 times in a row"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ActivityHelper h;
        h.id = "x";
        h.description = "Fix the flaky test";
        h.perMin = 46000;
        h.looping = row.looping;
        h.repeats = row.repeats;
        auto info = ActivityExplain::helperInfo(h, owner());
        EXPECT_EQ(info.stringAt("kind"), std::optional<std::string>("helper"));
        EXPECT_EQ(info.stringAt("description"), std::optional<std::string>("Fix the flaky test"));
        EXPECT_EQ(info.numberAt("perMin"), std::optional<double>(46000));
        EXPECT_EQ(info.stringAt("project"), std::optional<std::string>("tarvish-site"));
        EXPECT_EQ(info.stringAt("looping"), row.want);
        EXPECT_FALSE(info["latestStep"]);
    }
    ActivityHelper h;
    h.step = ActivityStep{"Bash", JSONValue::object({{"command", "npm test"}})};
    EXPECT_TRUE(ActivityExplain::helperInfo(h, owner()).stringAt("latestStep"));
    EXPECT_EQ(ActivityExplain::helperKey(h), "h:");
}

TEST(ActivityExplain, ProcessRecordsNameTheStatusAndTheStartingCall) {
    struct Row {
        const char* status;
        const char* word;
    } rows[] = {{"hard", "working hard"}, {"left", "left running"}, {"stopped", "stopped"}, {"running", "running"},
                {"", "running"},          {"odd", "running"}};
    ActivityProc p;
    p.key = "1";
    p.command = "npx vitest --watch";
    p.cpu = 180;
    p.memMB = 512;
    p.ageSec = 260;
    for (const auto& row : rows) {
        p.status = row.status;
        EXPECT_EQ(ActivityExplain::procInfo(p, owner(), std::nullopt).stringAt("status"),
                  std::optional<std::string>(row.word))
            << row.status;
    }
    auto bare = ActivityExplain::procInfo(p, owner(), std::nullopt);
    EXPECT_EQ(bare.stringAt("command"), std::optional<std::string>("npx vitest --watch"));
    EXPECT_EQ(bare.numberAt("cpu"), std::optional<double>(180));
    EXPECT_EQ(bare.numberAt("memMB"), std::optional<double>(512));
    EXPECT_EQ(bare.numberAt("ageSec"), std::optional<double>(260));
    EXPECT_FALSE(bare["stepCommand"]);
    auto withStep = ActivityExplain::procInfo(p, owner(), std::make_pair(std::string("npx vitest --watch"),
                                                                         std::string("Watch the tests")));
    EXPECT_EQ(withStep.stringAt("stepCommand"), std::optional<std::string>("npx vitest --watch"));
    EXPECT_EQ(withStep.stringAt("stepDescription"), std::optional<std::string>("Watch the tests"));
    auto noDescription = ActivityExplain::procInfo(p, owner(), std::make_pair(std::string("x"), std::string()));
    EXPECT_TRUE(noDescription["stepCommand"]);
    EXPECT_FALSE(noDescription["stepDescription"]);
    EXPECT_EQ(ActivityExplain::procKey(p), "p:1");
}

TEST(ActivityExplain, TheLastMatchingBashCallStartedTheProcess) {
    ActivityProc p;
    p.command = "  node /p/node_modules/.bin/vitest --watch\t";
    p.shortCommand = "vitest --watch";
    using Step = std::optional<std::pair<std::string, std::string>>;
    struct Row {
        const char* name;
        std::string transcript;
        Step want;
    } rows[] = {
        {"no calls", "{}\n\nnot json\n", std::nullopt},
        {"the later of two matches wins",
         bashLine("npx vitest --watch", "first") + "\n" + bashLine("npm exec vitest --watch &", "second") + "\n",
         std::make_pair(std::string("npm exec vitest --watch &"), std::string("second"))},
        {"the process command holds the call's",
         bashLine("node /p/node_modules/.bin/vitest", "") + "\n",
         std::make_pair(std::string("node /p/node_modules/.bin/vitest"), std::string())},
        {"an empty command never matches", bashLine("", "nothing") + "\n", std::nullopt},
        {"another tool is not Bash",
         R"({"message":{"content":[{"type":"tool_use","name":"Read","input":{"command":"vitest --watch"}}]},"x":"Bash"})"
         "\n",
         std::nullopt},
        {"a line that is not an object", R"(["tool_use","Bash"])" "\n", std::nullopt},
        {"content of another shape", R"({"message":{"content":"tool_use \"Bash\""}})" "\n", std::nullopt},
        {"unrelated command", bashLine("ls -la", "List") + "\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ActivityExplain::startingStep(p, row.transcript), row.want);
    }
}
