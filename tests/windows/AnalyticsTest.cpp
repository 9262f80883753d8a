// Usage events: the install id, sending only while the user shares, the visible items by bar
// mode, and the posts to real HTTP servers on 127.0.0.1, base after base.
#include "windows/Analytics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/ProjectDir.hpp"
#include "../support/TestServer.hpp"
#include "WindowWorld.hpp"
#include "core/BarModel.hpp"
#include "core/Settings.hpp"
#include "windows/WindowContext.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// A window world over the central stub script with one tab, whose bar controller the usage
// events listen to as the application has them listen to each tab's.
class AnalyticsTest : public WindowWorldTest {
protected:
    // The world has to exist before a session can be opened in it. The id file goes before the
    // reset, so no test starts from an id that an earlier one left on disk.
    void SetUp() override {
        WindowWorldTest::SetUp();
        std::filesystem::remove(idFile());
        analytics.reset();
        session = world->open(root.make("shop"));
        ui = world->table.ui(session->id);
        // TheVisibleItemsFollowTheBarsMode asks for its reports itself.
        // EveryModeSetOnATabReportsItsItems never does, and gets them only through this listener.
        analytics.listen(*ui);
    }
    // Taken down in the reverse order of SetUp: the shared object first, then the controller and
    // the session, and the world they came from last.
    void TearDown() override {
        analytics.reset();
        ui.reset();
        session.reset();
        WindowWorldTest::TearDown();
    }
    static std::string idFile() { return Paths::tarvishDir() + "/install-id"; }
    // None leaves the key out altogether, which is a different case from false. Starting again
    // after the change makes the new setting count.
    void share(std::optional<bool> on) {
        world->settings.replace(on ? JSONValue::object({{"shareUsage", *on}}) : JSONValue::object());
        analytics.start(world->windows);
    }
    // Puts a JSON array of events straight into the script's queue, past Analytics, so a test
    // knows exactly what a flush should find there.
    void queue(const std::string& json) { world->engine.string("queueUsage", {json}); }
    // The order of the list matters: it is the order in which the posts try the servers.
    void bases(const std::vector<std::string>& list) {
        JSONValue::Array a;
        for (const auto& b : list) a.push_back(JSONValue(b));
        world->engine.string("setServiceURLs", {JSONValue(a).json()});
    }
    // The items the last report named, by their labels.
    std::vector<std::string> seenLabels() {
        // No report at all gives "(none)", while a report with no items gives an empty list.
        // Without that difference a missing report would pass for an empty one.
        auto seen = calls("usageSeen");
        if (seen.empty()) return {"(none)"};
        std::vector<std::string> out;
        auto list = JSONValue::parse(seen.back().at(2).string().value_or("[]"));
        // An entry may hold its item under "item" or be the item itself, so the label is looked
        // for in both places. Text that doesn't parse as an array counts as no entries.
        for (const auto& entry : list ? list->array().value_or(JSONValue::Array{}) : JSONValue::Array{})
            out.push_back(entry["item"] ? entry["item"]->stringOr("label") : entry.stringOr("label"));
        return out;
    }

    static BarItem item(const std::string& id, const std::string& label) {
        BarItem made;
        made.id = made.key = id;
        made.label = label;
        made.kind = "contextual";
        made.source = "test";
        made.action = JSONValue::object({{"type", "sendText"}, {"text", id}});
        return made;
    }

    // One instance for the whole process, so its state outlives each test; that is why both SetUp
    // and TearDown reset it.
    Analytics& analytics = Analytics::shared();
    ProjectDir root;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
};

}  // namespace

TEST_F(AnalyticsTest, TheInstallIdIsMadeOnceAndKept) {
    std::string id = analytics.installId();
    // The whole string has to match, so capitals or a trailing line break would fail here.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    EXPECT_EQ(readFile(idFile()), id);
    // Without this reset the id could come from memory, and the line break written to the file
    // next would prove nothing.
    analytics.reset();
    writeFile(idFile(), id + "\n");
    EXPECT_EQ(analytics.installId(), id) << "a line break at the end is no part of it";
    share(true);
    auto configured = calls("usageConfigure");
    ASSERT_EQ(configured.size(), 1u);
    auto message = JSONValue::parse(configured[0].at(1).string().value_or(""));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->stringOr("host"), "mac");
    EXPECT_EQ(message->stringOr("installId"), id);
    EXPECT_EQ(message->boolAt("enabled"), std::optional<bool>(true));
}

TEST_F(AnalyticsTest, NothingLeavesUnlessTheUserShares) {
    TestServer server;
    bases({server.base()});
    // An absent setting has to act just like a refusal: sharing is on only after a plain true.
    for (auto setting : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(setting ? "shareUsage false" : "shareUsage absent");
        share(setting);
        EXPECT_FALSE(analytics.enabled());
        // Something has to be waiting, or the flush would send nothing simply because the queue is
        // empty.
        queue(R"([{"e":"seen"}])");
        world->engine.string("clearCalls");
        analytics.flush(false);
        analytics.reportVisible(*ui);
        EXPECT_TRUE(calls("usageDrain").empty());
        EXPECT_TRUE(calls("usageSeen").empty());
        // The condition is never true, so the loop runs for the full 0.2 s and a post sent by
        // mistake has time to arrive.
        MainQueue::runUntil([] { return false; }, 0.2);
        EXPECT_TRUE(server.seen().empty());
        // Empties the script's queue directly, since the flush left the event there and it would
        // otherwise carry over into the next round.
        world->engine.string("usageDrain");
    }
    share(true);
    queue(R"([{"e":"one"}])");
    world->engine.string("clearCalls");
    // One call does three things, checked below: it drains the queue, tells the script that
    // sharing is off and writes the refusal to the settings.
    analytics.setEnabled(false);
    EXPECT_EQ(calls("usageDrain").size(), 1u) << "turning sharing off drops what is queued";
    auto configured = calls("usageConfigure");
    ASSERT_FALSE(configured.empty());
    EXPECT_EQ(JSONValue::parse(configured.back().at(1).string().value_or(""))->boolAt("enabled"), std::optional<bool>(false));
    EXPECT_EQ(world->settings.config().boolAt("shareUsage"), std::optional<bool>(false));
}

TEST_F(AnalyticsTest, ThePostGoesBaseAfterBaseUntilOneAccepts) {
    struct Row {
        const char* name;
        int first;
        // How many posts the second server should get: 0 when the first one's answer ends the
        // search, 1 when the search goes on.
        size_t atSecond;
    };
    const Row rows[] = {
        {"500 then the second base", 500, 1},
        {"202 is accepted", 202, 0},
        {"200 is no acceptance", 200, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // New servers for each row, so the counts start at zero and seen()[0] is this row's post.
        TestServer one, two;
        one.route("/api/events", {r.first, ""});
        two.route("/api/events", {202, ""});
        bases({one.base(), two.base()});
        share(true);
        queue(R"([{"e":"clicked","key":"t"},{"e":"seen"}])");
        analytics.flush(false);
        ASSERT_TRUE(MainQueue::runUntil([&] { return one.count("/api/events") == 1; }, 10));
        MainQueue::runUntil([&] { return two.count("/api/events") == r.atSecond; }, r.atSecond ? 10 : 0.3);
        EXPECT_EQ(two.count("/api/events"), r.atSecond);
        // The body is the queued array unchanged, both events in a single post.
        EXPECT_EQ(one.seen()[0].body, R"([{"e":"clicked","key":"t"},{"e":"seen"}])");
        EXPECT_EQ(one.seen()[0].headers.at("Content-Type"), "application/json");
        if (r.atSecond) EXPECT_EQ(two.seen()[0].body, one.seen()[0].body) << "the same body";
    }

    // The flushes above took everything out of the queue, so this one finds it empty although
    // sharing is on and a base is set.
    TestServer only;
    bases({only.base()});
    analytics.flush(false);
    MainQueue::runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(only.seen().empty()) << "an empty queue sends nothing";

    TestServer configured;
    configured.route("/api/events", {202, ""});
    // The base list still names the server "only". The configured address is tried before it, and
    // its 202 ends the search, so "only" sees nothing.
    world->settings.put("usageURL", JSONValue(configured.base()));
    queue(R"([{"e":"x"}])");
    analytics.flush(false);
    EXPECT_TRUE(MainQueue::runUntil([&] { return configured.count("/api/events") == 1; }, 10)) << "the configured address first";
    EXPECT_TRUE(only.seen().empty());
}

TEST_F(AnalyticsTest, TheQuitFlushWaitsAtMostTwoSeconds) {
    TestServer mute;  // on this thread's loop, which the waiting flush keeps from answering
    mute.route("/api/events", {202, "", "application/json", 30});
    bases({mute.base()});
    share(true);
    queue(R"([{"e":"last"}])");
    // The steady clock can't jump when the system time is set, which would spoil the measured
    // wait.
    auto began = std::chrono::steady_clock::now();
    analytics.flush(true);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Two seconds and no more than a busy machine adds to them: far short of the 30 s the server
    // holds its answer.
    EXPECT_LT(waited, 10);
    // A little under two seconds, to leave room for rounding in the timer; a flush that didn't
    // wait would return almost at once and fail here.
    EXPECT_GE(waited, 1.9) << "it did wait for the post";
}

TEST_F(AnalyticsTest, TheVisibleItemsFollowTheBarsMode) {
    share(true);
    BarModel bar;
    bar.sessionId = session->id;
    bar.pinned = {item("p", "Pinned")};
    bar.contextual = {item("c", "Context")};
    // This is a copy: a change to it reaches the table only through the set that follows.
    auto bars = world->table.bars.get();
    bars[session->id] = bar;
    world->table.bars.set(bars);
    world->engine.string("clearCalls");
    analytics.reportVisible(*ui);
    EXPECT_EQ(seenLabels(), (std::vector<std::string>{"Pinned", "Context"}));

    Takeover offer;
    offer.id = "t1";
    offer.kind = "suggestion";
    offer.items = {item("o", "Offer")};
    // The pinned and contextual items stay in the model, so the check below shows that the
    // takeover replaces them and isn't merely added.
    bars[session->id].takeover = offer;
    world->table.bars.set(bars);
    analytics.reportVisible(*ui);
    EXPECT_EQ(seenLabels(), std::vector<std::string>{"Offer"}) << "a takeover's items, not the pinned ones";

    // The takeover is still in the table, so the empty list comes from the proposal mode, which
    // outranks it.
    ui->setMode(SessionUI::Mode::proposal());
    analytics.reportVisible(*ui);
    EXPECT_EQ(seenLabels(), std::vector<std::string>{}) << "an empty list is reported too";
}

TEST_F(AnalyticsTest, EveryModeSetOnATabReportsItsItems) {
    share(true);
    BarModel bar;
    bar.sessionId = session->id;
    bar.pinned = {item("p", "Pinned")};
    auto bars = world->table.bars.get();
    bars[session->id] = bar;
    world->table.bars.set(bars);

    struct Row {
        const char* name;
        SessionUI::Mode mode;
        std::vector<std::string> seen;
    };
    const Row rows[] = {
        {"idle shows the pinned items", SessionUI::Mode::idle(), {"Pinned"}},
        {"the same mode again is reported again", SessionUI::Mode::idle(), {"Pinned"}},
        {"a proposal shows no bar items", SessionUI::Mode::proposal(), {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared for each row, so the single report counted below can only come from this row's
        // setMode.
        world->engine.string("clearCalls");
        ui->setMode(r.mode);
        EXPECT_EQ(calls("usageSeen").size(), 1u);
        EXPECT_EQ(seenLabels(), r.seen);
    }
}
