#include "platform/Shell.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

using namespace tarvish;

TEST(Shell, CollectsOutputErrorAndStatus) {
    auto r = Shell::run("echo hello; echo oops >&2; exit 3");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(Shell, FeedsStandardInputAndLargeOutput) {
    std::string big(300000, 'a');  // more than a pipe holds, both ways
    auto r = Shell::run("cat", std::nullopt, big);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), big.size());
}

TEST(Shell, WorkingFolderEnvironmentAndPath) {
    auto r = Shell::run("pwd; echo \"$EXTRA\"; echo \"$TARVISH_HOME\"; echo \"$PATH\"", "/tmp", std::nullopt,
                        {{"EXTRA", "value"}, {"PATH", "/custom/bin"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string integration = Paths::resources() + "/integration";
    EXPECT_EQ(r.out.rfind("/tmp\nvalue\n" + integration + "\n" + integration + "/bin:", 0), 0u) << r.out;
    auto argv = Shell::runArgv({"/bin/sh", "-c", "echo \"$PATH\""}, std::nullopt, std::nullopt, {{"PATH", "/custom/bin"}});
    EXPECT_EQ(argv.out, integration + "/bin:/custom/bin\n");
}

TEST(Shell, MissingFolderIsStatus127WithReason) {
    auto r = Shell::run("true", "/no/such/folder");
    EXPECT_EQ(r.status, 127);
    EXPECT_FALSE(r.err.empty());
}

TEST(Shell, TimeOutEndsTheWholeCommandAndSaysSo) {
    auto start = std::chrono::steady_clock::now();
    // The background child keeps the output pipe open; the process group is ended with it.
    // A plain sh, not the login shell: a login profile under load can take longer than the time-out.
    auto r = Shell::runArgv({"/bin/sh", "-c", "echo partial; sleep 60 & sleep 60"}, std::nullopt, std::nullopt, {}, 3);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 15.0);
    EXPECT_TRUE(r.timedOut);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "partial\n");
    EXPECT_FALSE(Shell::run("true").timedOut);
}

TEST(Shell, GrandchildHoldingTheOutputDoesNotBlock) {
    auto start = std::chrono::steady_clock::now();
    auto r = Shell::run("echo before; sleep 30 &", std::nullopt, std::nullopt, {}, 20);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 8.0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "before\n") << "what arrived before the wait gave up is kept";
}

TEST(Shell, TenMegabytesOfOutput) {
    auto r = Shell::run("head -c 10485760 /dev/zero | tr '\\0' a");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 10485760u);
}

TEST(Shell, InvalidUtf8IsReplaced) {
    auto r = Shell::run("printf 'a\\377b'");
    EXPECT_EQ(r.out, "a\xEF\xBF\xBD" "b");
}

TEST(Shell, QuoteSurvivesTheShell) {
    std::string nasty = "it's $(rm -rf /) `x` \"q\"";
    auto r = Shell::run("printf %s " + Shell::quote(nasty));
    EXPECT_EQ(r.out, nasty);
}

// At start the soft limit of open files goes up to the hard one; a program started afterwards
// gets the limit the process started with, as it would have had it without us.
TEST(Shell, TheOpenFileLimitIsRaisedAndChildrenGetTheirsBack) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Started below the hard limit (as this process usually is): the children that later tests
    // start get the same limit back.
    rlimit low = saved;
    if (low.rlim_cur >= low.rlim_max) low.rlim_cur = low.rlim_max / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Shell::raiseOpenFileLimit();
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    // The child looks once its input came, which is written after it was given its limit back.
    const auto child = Shell::runArgv({"/bin/sh", "-c", "read line; ulimit -n"}, std::nullopt, std::string("go\n"));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(Text::trim(child.out), std::to_string(low.rlim_cur));
}
