// The command-line modes: which flag wins, what the dispatcher prints, the exit statuses, and
// that a job this build lacks never reports success.
#include "checks/ModeDispatcher.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "checks/ModeJobs.hpp"

using namespace tarvish;

namespace {

// A run's result: an empty status means no mode ran and the normal start goes on, a number is the
// exit status.
struct Run {
    std::optional<int> status;
    std::string printed;
};

// Puts the program name first, as in a real argument list, and supplies a fixed text as the input
// a job may read. It passes no fourth argument, so tests about the start callback call run
// themselves.
Run dispatch(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvish-app");
    std::ostringstream out;
    auto status = ModeDispatcher::run(args, out, [] { return std::string("sk-test-key\n"); });
    return {status, out.str()};
}

// Jobs are kept in ModeDispatcher itself, not in an object, so they outlive a test. Clearing them
// on both sides keeps one test's job out of the next; many of these jobs also hold references to
// locals that are gone once the test ends.
class ModeDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { ModeDispatcher::clearJobs(); }
    void TearDown() override { ModeDispatcher::clearJobs(); }
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(ModeDispatcherTest, WithoutAModeFlagTheApplicationStarts) {
    EXPECT_EQ(dispatch({}).status, std::nullopt);
    EXPECT_EQ(dispatch({"--project", "/tmp"}).status, std::nullopt);
    // A flag without its values is ignored.
    ModeDispatcher::registerJob("--render-grid", [&](const ModeCall&) -> ModeResult { return true; });
    // The job is registered, yet it does not run: the status stays empty because the flag's one
    // required value is missing.
    EXPECT_EQ(dispatch({"--render-grid"}).status, std::nullopt);
    // No job is registered here either, but the missing second value is noticed first, so the
    // result is a normal start and not the "not available" status 1.
    EXPECT_EQ(dispatch({"--show-merge", "t.jsonl"}).status, std::nullopt);
}

TEST_F(ModeDispatcherTest, TheFirstFlagInTableOrderWinsWhereverItStands) {
    ModeDispatcher::registerJob("--check-updates", [&](const ModeCall&) -> ModeResult {
        calls.push_back("updates");
        return std::vector<std::string>{};
    });
    ModeDispatcher::registerJob("--check-grid", [&](const ModeCall&) -> ModeResult {
        calls.push_back("grid");
        return std::vector<std::string>{};
    });
    // The grid flag stands first on the command line, but the updates flag comes earlier in the
    // table, so only the updates job runs.
    auto r = dispatch({"--check-grid", "x", "--check-updates"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"updates"});
    // An empty list of failures means success: one ok line and status 0.
    EXPECT_EQ(r.printed, "update rules ok\n");
}

TEST_F(ModeDispatcherTest, ChecksPrintEachFailureThenTheCount) {
    ModeDispatcher::registerJob("--check-updates", [](const ModeCall&) -> ModeResult {
        return std::vector<std::string>{"The hourly check must skip a recent one.", "Builds compare as numbers."};
    });
    auto r = dispatch({"--check-updates"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.printed,
              "FAIL The hourly check must skip a recent one.\nFAIL Builds compare as numbers.\n2 update rule(s) failed\n");
}

TEST_F(ModeDispatcherTest, PicturesReportTheirFileOrTheirFailure) {
    std::vector<std::string> seen;
    ModeDispatcher::registerJob("--render-grid", [&](const ModeCall& c) -> ModeResult {
        // The first value can be dereferenced unchecked because this job is not run without it.
        // The second is optional and becomes "-" when absent.
        seen.push_back(*c.after() + " " + c.after(2).value_or("-"));
        // A missing second value also differs from "fail", so it counts as success.
        return c.after(2) != std::optional<std::string>("fail");
    });
    auto r = dispatch({"--render-grid", "/tmp/g.png", "5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed, "wrote /tmp/g.png\n");
    r = dispatch({"--render-grid", "/tmp/g.png", "fail"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.printed, "could not draw the grid\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"/tmp/g.png 5", "/tmp/g.png fail"}));
}

TEST_F(ModeDispatcherTest, StatusTextAndInputJobs) {
    // An int result becomes the exit status unchanged. This flag's value is optional: the job runs
    // without it and returns 2.
    ModeDispatcher::registerJob("--play-voice", [](const ModeCall& c) -> ModeResult { return c.after() ? 0 : 2; });
    EXPECT_EQ(dispatch({"--play-voice"}).status, 2);
    EXPECT_EQ(dispatch({"--play-voice", "done"}).status, 0);
    std::string input;
    ModeDispatcher::registerJob("--import-key", [&](const ModeCall& c) -> ModeResult {
        input = c.input;
        return 64;
    });
    EXPECT_EQ(dispatch({"--import-key", "nobody"}).status, 64);
    // The input reaches the job with its line break; trimming is left to the job.
    EXPECT_EQ(input, "sk-test-key\n");
    ModeDispatcher::registerJob("--mention-sample", [](const ModeCall& c) -> ModeResult {
        // The explicit std::string matters: a bare character pointer can also convert to bool,
        // which would select another kind of result. The dispatcher adds the final line break when
        // it prints the text.
        return std::string(c.after() == std::optional<std::string>("claude") ? "{\"claude\":true}" : "{}");
    });
    auto r = dispatch({"--mention-sample", "claude"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed, "{\"claude\":true}\n");
}

TEST_F(ModeDispatcherTest, AJobThisBuildLacksNeverPretends) {
    for (const auto& flag : ModeDispatcher::flags()) {
        SCOPED_TRACE(flag);
        // Two values are enough for every flag, so each one gets past the value check to the
        // search for its job, which finds none.
        auto r = dispatch({flag, "/tmp/a.png", "/tmp/b.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.printed, flag + " is not available in this build of Tarvish.\n");
    }
    // Adding or removing a flag means changing this number. It also keeps the loop above from
    // passing on an empty list.
    EXPECT_EQ(ModeDispatcher::flags().size(), 27u);
}

TEST_F(ModeDispatcherTest, TheShippedGridRulesHold) {
    // Fills the same shared registry with the real jobs; TearDown empties it again.
    ModeJobs::registerAll();
    auto r = dispatch({"--check-grid"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed, "grid rules ok\n");
}

// The process turns into a mode run (no settings saved) only when a job really runs: a flag
// without its values, or a flag whose job is missing, leaves the normal start untouched.
TEST_F(ModeDispatcherTest, TheProcessBecomesAModeRunOnlyWhenAJobRuns) {
    ModeDispatcher::registerJob("--render-grid", [](const ModeCall&) -> ModeResult { return true; });
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int startsExpected;
    };
    const Row rows[] = {
        {"no flag", {"--project", "/tmp"}, 0},
        {"flag without its value", {"--render-grid"}, 0},
        {"flag whose job is missing", {"--check-updates"}, 0},
        {"flag with its value", {"--render-grid", "/tmp/g.png"}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"tarvish-app"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::ostringstream out;
        int starts = 0;
        // No input reader is passed, since this job reads none. The last argument is called when a
        // job is about to run, and the count shows it is called exactly once.
        ModeDispatcher::run(args, out, {}, [&] { ++starts; });
        EXPECT_EQ(starts, row.startsExpected);
    }
}

TEST_F(ModeDispatcherTest, HelpListsTheOptionsAndEveryFlag) {
    EXPECT_TRUE(ModeDispatcher::wantsHelp({"tarvish-app", "--help"}));
    EXPECT_TRUE(ModeDispatcher::wantsHelp({"tarvish-app", "--project", "/tmp", "-h"}));
    EXPECT_FALSE(ModeDispatcher::wantsHelp({"tarvish-app", "--project", "/tmp"}));
    EXPECT_FALSE(ModeDispatcher::wantsHelp({"--help"}));  // the program's own name is no option
    const std::string text = ModeDispatcher::usage();
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("usage: tarvish-app", 0), 0u);
    for (const auto& flag : ModeDispatcher::flags()) EXPECT_NE(text.find("  " + flag), std::string::npos) << flag;
    EXPECT_NE(text.find("--render-grid <png> [panes]"), std::string::npos);
}
