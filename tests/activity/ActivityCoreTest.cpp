// The activity context: a private copy of the core script on a thread of its own. Work placed
// right after creation finds the script loaded; work runs in order, off the main thread; a
// missing script or a throwing function gives no answer and one error line per call; the host
// object's change reports and path questions lead nowhere.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "activity/ActivityCore.hpp"
#include "../support/WaitUntil.hpp"

namespace tarvish::test {
namespace {

std::string fixture(const std::string& name) { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/activity/" + name; }

struct Lines {
    std::mutex lock;
    std::vector<std::string> lines;
    ActivityCore::Log sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        };
    }
};

// Runs fn on the core's thread and waits for it.
template <typename Fn>
void on(ActivityCore& core, Fn fn) {
    core.post(fn);
    core.flush();
}

TEST(ActivityCoreTest, TheShippedScriptIsLoadedBeforeTheFirstWork) {
    ActivityCore core(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js");
    std::optional<std::string> answer;
    bool script = false;
    on(core, [&] {
        script = core.hasScript();
        answer = core.call("transcriptFolderName", {std::string("/a b/c")});
    });
    EXPECT_TRUE(script);
    EXPECT_EQ(answer, std::optional<std::string>("-a-b-c"));
}

TEST(ActivityCoreTest, WorkRunsInOrderOnItsOwnThread) {
    ActivityCore core(fixture("host-probe.js"));
    std::vector<std::string> order;
    std::thread::id worker;
    // The thread is held by a first block until the delayed block's time has passed: its timer is
    // due while the blocks placed before then still wait, as when loading the script takes long.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    core.post([&] {
        std::unique_lock<std::mutex> hold(gateLock);
        gateChanged.wait(hold, [&] { return open; });
    });
    const double delay = 0.2;
    core.postAfter(delay, [&] { order.push_back("later"); });
    const auto due = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay);
    core.post([&] {
        worker = std::this_thread::get_id();
        order.push_back(core.call("remember", {std::string("a")}).value_or("-"));
    });
    core.post([&] { order.push_back(core.call("remember", {std::string("b")}).value_or("-")); });
    const bool placedInTime = std::chrono::steady_clock::now() < due;
    std::this_thread::sleep_until(due);  // the gate opens only once the delayed block is due
    {
        std::lock_guard<std::mutex> hold(gateLock);
        open = true;
    }
    gateChanged.notify_one();
    // The delayed block is placed when the thread is free again: wait (bounded) until it ran.
    std::vector<std::string> seen;
    test::waitUntil([&] {
        on(core, [&] { seen = order; });
        return seen.size() >= 3;
    });
    EXPECT_TRUE(placedInTime) << "the blocks were placed before the delay passed";
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(core.onThread());
    // The delayed block waits its turn behind the blocks placed before its time; the state the
    // script keeps stays in this copy.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "later"}));
}

TEST(ActivityCoreTest, ArgumentsAndAnswersCrossAsTheyAre) {
    ActivityCore core(fixture("host-probe.js"));
    std::optional<std::string> echoed, nothing, host;
    on(core, [&] {
        echoed = core.call("echo", {std::string("x\0y", 3), 1.5, 42});
        nothing = core.call("nothing", {});
        host = core.call("host", {});
    });
    EXPECT_EQ(echoed, std::optional<std::string>(R"(["x\u0000y",1.5,42])"));
    EXPECT_EQ(nothing, std::nullopt);
    EXPECT_EQ(host, std::optional<std::string>("null")) << "no path answers here";
}

TEST(ActivityCoreTest, FailuresGiveNoAnswerAndOneLineEach) {
    struct Case {
        std::string script;
        std::string function;
        std::string logged;  // what the line holds after the prefix
    };
    const std::vector<Case> cases = {
        {fixture("host-probe.js"), "boom", "bad thing"},
        {fixture("host-probe.js"), "missing", "TypeError"},
        {fixture("no-such-script.js"), "activityUpdate", "TypeError"},
    };
    for (const auto& c : cases) {
        Lines log;
        ActivityCore core(c.script, log.sink());
        std::vector<std::optional<std::string>> answers;
        on(core, [&] {
            answers.push_back(core.call(c.function, {std::string("x")}));
            answers.push_back(core.call(c.function, {std::string("y")}));
        });
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt})) << c.function;
        ASSERT_EQ(log.lines.size(), 2u) << c.function;
        for (const auto& line : log.lines) {
            EXPECT_EQ(line.rfind(ActivityCore::errorPrefix, 0), 0u) << line;
            EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        }
    }
}

TEST(ActivityCoreTest, DestroyingDropsWorkNotYetRun) {
    bool ran = false;
    {
        ActivityCore core(fixture("host-probe.js"));
        core.postAfter(30, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvish::test
