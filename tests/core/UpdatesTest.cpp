// Self-update and the minimum version: the pure rules, the service's state machine through a
// fake updater, and the minimum check against a real HTTP server on 127.0.0.1.
#include "core/Updates.hpp"

#include <gtest/gtest.h>

#include "../support/TestServer.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// An updater that records what it was asked and lets the test say whether it may check.
struct FakeUpdater : UpdateBackend {
    // The fixture keeps a second pointer to this, because the updater itself is moved into Updates
    // and the test can't reach it there. The counts stay readable afterwards, and the two flags
    // can be changed in the middle of a test.
    struct Log {
        bool enabled = true;
        bool canCheck = true;
        int started = 0, background = 0, interactive = 0;
    };
    explicit FakeUpdater(std::shared_ptr<Log> log) : log(std::move(log)) {}
    bool enabled() const override { return log->enabled; }
    void start(Updates&) override { ++log->started; }
    void checkInBackground() override { ++log->background; }
    bool canCheck() const override { return log->canCheck; }
    void checkInteractively() override { ++log->interactive; }
    std::shared_ptr<Log> log;
};

class UpdatesTest : public ::testing::Test {
protected:
    // Updates::shared() outlives each test, so its state has to be cleared here. Two tests also
    // call this in mid-run to start over. It leaves installs, alerts, answers and now as they are.
    // The log is overwritten in place, so the fixture and the new updater go on sharing one
    // object.
    void SetUp() override {
        *log = FakeUpdater::Log{};
        updates.reset();
        updates.setBackend(std::make_unique<FakeUpdater>(log));
        updates.clock = [this] { return now; };
        updates.launched = now;
        updates.showAlert = [this](const Updates::Alert& a, std::function<void(int)> answer) {
            alerts.push_back(a);
            answers.push_back(std::move(answer));
        };
        // A stored ask from an earlier test could otherwise make a ready build install at once
        // instead of waiting for a click.
        Defaults::shared().remove(Updates::askedAtKey);
    }
    void TearDown() override {
        updates.reset();
        updates.showAlert = nullptr;
        // The lambda set here reads a TestServer that is local to its test, so it must not stay
        // behind in the shared object.
        updates.site = nullptr;
        // The main queue's clock is shared by the whole process, and a virtual one left on would
        // stop time for the tests that follow.
        MainQueue::useRealClock();
    }
    // An update found by the updater, with an installer that counts its runs.
    void ready(const std::string& build) {
        // The installer only counts, so a test can go through the whole update without a restart.
        updates.updateReady(build, [this] { ++installs; });
    }

    Updates& updates = Updates::shared();
    std::shared_ptr<FakeUpdater::Log> log = std::make_shared<FakeUpdater::Log>();
    // The service reads this through its clock, in seconds. Time passes for its rules only when a
    // test adds to it.
    double now = 1'000'000;
    std::vector<Updates::Alert> alerts;
    std::vector<std::function<void(int)>> answers;
    int installs = 0;
};

}  // namespace

TEST(UpdateRules, DecisionsAndTimes) {
    using K = UpdateRules::OnCheck::Kind;
    struct Row {
        const char* name;
        std::optional<std::string> ready;
        bool installing, canCheck;
        UpdateRules::OnCheck want;
    };
    // The rows fix the precedence: a running install first, then a ready build, and only then
    // whether the updater is free. An empty build string counts as nothing ready.
    const Row rows[] = {
        {"installing wins over a ready build", std::string("9"), true, true, {K::installing, ""}},
        {"a ready build", std::string("9"), false, true, {K::restart, "9"}},
        {"an empty ready build is none", std::string(""), false, true, {K::check, ""}},
        {"nothing ready, free", std::nullopt, false, true, {K::check, ""}},
        {"nothing ready, busy", std::nullopt, false, false, {K::busy, ""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(UpdateRules::onCheck(r.ready, r.installing, r.canCheck), r.want);
    }
    EXPECT_FALSE(UpdateRules::installAtOnce(std::nullopt, 10, 20)) << "never asked";
    // The arguments are the time of the ask, the launch and now. 399 is 299 s after the ask and
    // still installs; 400 is exactly 300 s after it and no longer does.
    EXPECT_TRUE(UpdateRules::installAtOnce(100, 101, 399));
    EXPECT_FALSE(UpdateRules::installAtOnce(100, 101, 400)) << "300 s after the ask it waits";
    // Even for the same build, nothing is hidden when no time is given.
    EXPECT_FALSE(UpdateRules::laterHides("b1", "b1", std::nullopt, 0));
    EXPECT_EQ(UpdateRules::selfCheck(), std::vector<std::string>{});
}

TEST(UpdateRules, BelowTheMinimumOnlyForWholeNumbers) {
    struct Row {
        const char* build;
        const char* minimum;
        bool below;
    };
    // Both sides must be whole numbers that fit, otherwise the answer is false, so a damaged
    // minimum can't demand an update. A sign before digits is accepted, but a lone sign, a leading
    // space, a stray letter or an overflowing value is not.
    const Row rows[] = {
        {"512", "600", true}, {"512", "500", false}, {"600", "600", false}, {"512", "", false},
        {"512", "6a0", false}, {"", "600", false},   {"+5", "6", true},     {"-1", "0", true},
        {"5", "99999999999999999999999", false},     {"5", "+", false},     {"5", " 6", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Updates::isBelow(r.build, r.minimum), r.below) << r.build << " against " << r.minimum;
}

TEST_F(UpdatesTest, QuietChecksAreSpacedAndSkippedWhileSomethingIsReady) {
    updates.checkQuietly(false);
    EXPECT_EQ(log->started, 1);
    EXPECT_EQ(log->background, 1);
    // The gap has to be more than 600 s: exactly 600 is refused here, while 601 s after the forced
    // check below is enough.
    now += 600;
    updates.checkQuietly(false);
    EXPECT_EQ(log->background, 1) << "600 s after the last one";
    updates.checkQuietly(true);
    EXPECT_EQ(log->background, 2) << "asked for now";
    now += 601;
    updates.checkQuietly(false);
    EXPECT_EQ(log->background, 3) << "ten minutes after";
    ready("7");
    // The hour rules out the spacing as the reason, and the forced call rules out the quiet mode,
    // so only the ready build can hold this check back.
    now += 3600;
    updates.checkQuietly(true);
    EXPECT_EQ(log->background, 3) << "an update is ready: nothing to look for";
    EXPECT_EQ(log->started, 1) << "the updater starts once";
}

TEST_F(UpdatesTest, CheckForUpdatesExplainsOrRestarts) {
    // A busy updater can't open its own check, so the service explains with an alert instead;
    // interactive stays at zero until canCheck is true again.
    log->canCheck = false;
    updates.checkNow();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back().message, "Tarvish is getting an update.");
    EXPECT_EQ(alerts.back().info, "When it's ready, the bar shows Update.");

    log->canCheck = true;
    updates.checkNow();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(log->interactive, 1) << "the updater's own check";

    ready("42");
    updates.checkNow();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back().message, "We need to update Tarvish");
    EXPECT_EQ(alerts.back().info, "Build 42. Tarvish restarts and your tabs come back as they were.");
    EXPECT_EQ(alerts.back().buttons, (std::vector<std::string>{"Update", "Later"}));
    // The number is the button's index, 1 for Later and 0 for Update. The same stored answer is
    // called twice, which works because Later changes nothing.
    answers.back()(1);
    EXPECT_EQ(installs, 0) << "Later does nothing";
    answers.back()(0);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(updates.installing.get());
    // The time of the click is stored so that the relaunched program can tell it was restarted for
    // an update.
    EXPECT_EQ(Defaults::shared().getDouble(Updates::askedAtKey), now);
    updates.restartToUpdate();
    EXPECT_EQ(installs, 1) << "the update runs once";

    updates.checkNow();
    EXPECT_EQ(alerts.back().message, "Tarvish is updating.") << "even with a build ready";
    EXPECT_EQ(alerts.back().info, "It closes and opens again in a moment.");
}

TEST_F(UpdatesTest, ACopyThatCannotUpdateItselfSaysWhereUpdatesComeFrom) {
    log->enabled = false;
    updates.checkNow();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Updates are off for this copy of Tarvish.");
    EXPECT_EQ(alerts[0].info, "Updates come from your package manager.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    updates.checkQuietly(true);
    // One sum covers all three counters: a forced quiet check must not even start a disabled
    // updater.
    EXPECT_EQ(log->started + log->background + log->interactive, 0) << "the updater is never touched";

    std::vector<std::string> heard;
    updates.updateNow([&](const std::string& s) { heard.push_back(s); });
    EXPECT_EQ(heard, std::vector<std::string>{"This copy of Tarvish can't update itself (your package manager updates it)."});
    EXPECT_FALSE(PackageManagerUpdates().enabled()) << "the standard updater on Linux";
}

TEST_F(UpdatesTest, RemoteRequestsHearHowTheyEnd) {
    struct Row {
        const char* name;
        std::function<void(Updates&)> outcome;
        std::vector<std::string> heard;
        int installs;
    };
    // Read before the rows are built, because the expected text of the first row contains it.
    const std::string current = updates.currentBuild;
    // The order matters: the row that installs must come last, since the check after the loop
    // relies on the installing state it leaves.
    const Row rows[] = {
        {"none found", [](Updates& u) { u.noUpdateFound(); },
         {"Looking for a new Tarvish…", "Tarvish on your computer is up to date (build " + current + ")."}, 0},
        {"check aborted", [](Updates& u) { u.checkAborted("The server is down."); },
         {"Looking for a new Tarvish…", "Couldn't check for an update: The server is down."}, 0},
        {"found one", [this](Updates&) { ready("43"); },
         {"Looking for a new Tarvish…", "Updating Tarvish on your computer to build 43. It restarts in a moment."}, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a fresh service and zeroed counters, or the spacing of checks and the
        // state of the row before would show. SetUp doesn't clear installs, so that is done by
        // hand.
        SetUp();
        installs = 0;
        std::vector<std::string> heard;
        updates.updateNow([&](const std::string& s) { heard.push_back(s); });
        EXPECT_TRUE(updates.installWhenReady);
        EXPECT_EQ(log->background, 1);
        r.outcome(updates);
        EXPECT_EQ(heard, r.heard);
        EXPECT_EQ(installs, r.installs) << "found while asked: restarts without asking";
        EXPECT_FALSE(updates.installWhenReady);
        // A second outcome must reach nobody: the listener is dropped with the first one, and
        // heard stays at two messages.
        updates.noUpdateFound();
        EXPECT_EQ(heard.size(), 2u) << "the request ended";
    }
    std::vector<std::string> heard;
    // No SetUp ran since the last row, so its install still counts as running and the request gets
    // a single message, with no new check.
    updates.updateNow([&](const std::string& s) { heard.push_back(s); });
    EXPECT_EQ(heard, std::vector<std::string>{"Tarvish on your computer is updating now."});
}

TEST_F(UpdatesTest, ANewerBuildRightAfterARestartInstallsAtOnce) {
    // Asked 10 s ago and launched 5 s ago: the launch follows the ask and the 300 s are not over,
    // so the build installs without a click.
    Defaults::shared().set(Updates::askedAtKey, JSONValue(now - 10));
    updates.launched = now - 5;  // the relaunch the click caused
    ready("44");
    EXPECT_EQ(installs, 1);
    // This clears the install that just ran and the stored ask, but installs stays at 1, which is
    // why the second half expects 1 again.
    SetUp();
    // 400 s is past the 300 s limit, so the build is only offered through readyVersion.
    Defaults::shared().set(Updates::askedAtKey, JSONValue(now - 400));
    updates.launched = now - 395;
    ready("45");
    EXPECT_EQ(installs, 1) << "found later: waits for a click";
    EXPECT_EQ(updates.readyVersion.get(), std::optional<std::string>("45"));
}

TEST_F(UpdatesTest, TheMinimumComesFromTheSiteEveryThirdHour) {
    TestServer site;
    // Build 512 is below 600 but not below 1, so the flag can only come from the mac number.
    site.route("/min-versions.json", {200, R"({"mac":"600","linux":"1"})"});
    // The added slash checks that joining the address and the file name still asks for exactly
    // /min-versions.json.
    updates.site = [&]() -> std::optional<std::string> { return site.base() + "/"; };
    updates.currentBuild = "512";
    // Hours pass through advance(), but the server is real, so each step also has to wait for its
    // request to arrive.
    MainQueue::useVirtualClock();

    updates.start();
    ASSERT_TRUE(MainQueue::runUntil([&] { return updates.required.get(); }, 30));
    EXPECT_EQ(site.count("/min-versions.json"), 1u) << "once at start";
    EXPECT_EQ(site.seen()[0].headers.at("User-Agent"), "Tarvish");
    EXPECT_EQ(log->background, 1) << "below the minimum: a quiet check at once";

    site.route("/min-versions.json", {200, R"({"mac":"500"})"});
    std::vector<size_t> fetchedAt;
    for (int hour = 1; hour <= 9; ++hour) {
        size_t before = site.count("/min-versions.json");
        MainQueue::advance(Updates::hour);
        // A fetch is due every third hour and gets up to 5 s to arrive. The other hours wait just
        // long enough for an unexpected fetch to show up in fetchedAt.
        MainQueue::runUntil([&] { return site.count("/min-versions.json") > before; }, hour % 3 == 0 ? 5 : 0.05);
        if (site.count("/min-versions.json") > before) fetchedAt.push_back(hour);
    }
    EXPECT_EQ(fetchedAt, (std::vector<size_t>{3, 6, 9}));
    // The file now says 500, and 512 is not below it.
    EXPECT_TRUE(MainQueue::runUntil([&] { return !updates.required.get(); }, 30)) << "a later file clears it";

    // Nothing readable leaves it as it was.
    updates.required.set(true);
    // The flag is set by hand first, so an answer that wrongly cleared it would show. The three
    // cases are a body that isn't JSON, JSON that isn't an object, and a failing status with a
    // readable body.
    for (auto answer : {TestServer::Answer{200, "not json"}, TestServer::Answer{200, "[1]"}, TestServer::Answer{500, "{}"}}) {
        site.route("/min-versions.json", answer);
        size_t before = site.count("/min-versions.json");
        updates.checkMinimum();
        ASSERT_TRUE(MainQueue::runUntil([&] { return site.count("/min-versions.json") > before; }, 30));
        // The server counts the request before the service has handled the answer. The condition
        // is never true, so the queue runs for the full 0.1 s and the answer can take effect
        // before the flag is checked.
        MainQueue::runUntil([] { return false; }, 0.1);
        EXPECT_TRUE(updates.required.get()) << answer.body;
    }
}
