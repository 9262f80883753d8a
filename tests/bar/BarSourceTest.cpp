// The bar's feed over a live bar controller in a world of real stores (stub core script): what it
// gathers, that every change redraws, and where each click goes.
#include "bar/BarSource.hpp"

#include <gtest/gtest.h>

#include "../sessions/SessionUIHarness.hpp"
#include "activity/ActivityMonitor.hpp"
#include "core/Updates.hpp"

using namespace tarvish;
using namespace tarvish::test;
using OpKind = BarOp::Kind;

namespace {

// Builds a BarSource over the world, session and ui of the inherited fixture and counts its change
// signals. A test proves a redraw by reading the counter before an action and expecting it to be
// higher afterwards.
class BarSourceTest : public SessionUITest {
protected:
    void SetUp() override {
        SessionUITest::SetUp();
        // The pill the application hands every bar: its activity monitor.
        source = std::make_unique<BarSource>(world->context, ActivityMonitor::shared(), ui, false);
        // The handler writes to this fixture, so the source holding the connection must not
        // outlive it. One action may signal more than once, which is why tests compare with
        // "greater than" and not an exact count.
        source->changed.connect([this] { ++changes; });
    }
    void TearDown() override {
        // Goes before the base tear-down, the reverse of SetUp, because the source was built from
        // world->context and ui.
        source.reset();
        SessionUITest::TearDown();
    }
    std::unique_ptr<BarSource> source;
    int changes = 0;
};

}  // namespace

TEST_F(BarSourceTest, GathersTheControllerAndTheBarAndRedrawsOnEveryChange) {
    BarInput in = source->input();
    EXPECT_EQ(in.sessionId, session->id);
    EXPECT_EQ(in.mode, BarInput::Mode::idle);
    EXPECT_FALSE(in.detached);

    struct Row {
        const char* name;
        std::function<void()> change;
        std::function<bool(const BarInput&)> seen;
    };
    // Rows run in order on the same controller and nothing is reset between them, so each check
    // looks only at the field its own row changed.
    std::vector<Row> rows = {
        {"mode", [&] { ui->setMode(SessionUI::Mode::tool("git")); },
         [](const BarInput& i) { return i.mode == BarInput::Mode::tool && i.toolId == "git"; }},
        {"toast", [&] { ui->toast("Copied", true); },
         [](const BarInput& i) { return i.toastText == std::optional<std::string>("Copied") && i.toastIsError; }},
        {"secret", [&] { ui->secret.set("abc"); }, [](const BarInput& i) { return i.secret == "abc"; }},
        {"error", [&] { ui->error.set("No"); }, [](const BarInput& i) { return i.error == std::optional<std::string>("No"); }},
        {"running", [&] { ui->running.set(true); }, [](const BarInput& i) { return i.running; }},
        {"listening words", [&] { ui->transcript.set("hello"); }, [](const BarInput& i) { return i.transcript == "hello"; }},
        {"question", [&] { ui->putQuestion({"Deploy?", {"Yes", "No"}}, [](std::optional<std::string>) {}); },
         [](const BarInput& i) { return i.ask && i.ask->options.size() == 2; }},
        {"the bar model", [&] { setBar(true, makeTakeover("t1", "permission", {})); },
         [](const BarInput& i) { return i.model.takeover && i.model.takeover->id == "t1"; }},
        {"enabled tools", [&] { world->tools.enabledTools.set({"git"}); },
         [](const BarInput& i) { return i.enabledTools == std::vector<std::string>{"git"}; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Read again for each row, so a signal caused by an earlier row can't satisfy this one.
        int before = changes;
        row.change();
        // Runs whatever the change left on the main queue before the counter is compared and the
        // input gathered.
        MainQueue::drain();
        EXPECT_GT(changes, before);
        EXPECT_TRUE(row.seen(source->input()));
    }
}

TEST_F(BarSourceTest, ClicksReachTheControllerOrTheServiceTheyName) {
    source->perform(BarOp::withTool(OpKind::openTool, "git"));
    EXPECT_EQ(ui->mode.get(), SessionUI::Mode::tool("git"));
    source->perform(BarOp::of(OpKind::backToIdle));
    EXPECT_EQ(ui->mode.get(), SessionUI::Mode::idle());

    source->perform(BarOp::withText(OpKind::dismissItem, "c:abc:1"));
    // The list grows with each dismissal: exactly one id here, and at least two once the offer
    // further down is dismissed too.
    EXPECT_EQ(args("dismiss", 1), (std::vector<std::string>{"c:abc:1"}));

    int before = changes;
    source->perform(BarOp::of(OpKind::openBrands));
    EXPECT_TRUE(source->input().brandsOpen);
    EXPECT_GT(changes, before);
    source->perform(BarOp::of(OpKind::closeBrands));
    EXPECT_FALSE(source->input().brandsOpen);

    std::optional<std::string> answered;
    // Keeps three outcomes apart: answered stays empty if the callback never runs, becomes "none"
    // if the question ends without an answer, and otherwise holds the chosen option.
    ui->putQuestion({"Deploy?", {"Yes", "No"}}, [&](std::optional<std::string> a) { answered = a.value_or("none"); });
    source->perform(BarOp::withText(OpKind::answer, "No"));
    EXPECT_EQ(answered, std::optional<std::string>("No"));
    EXPECT_FALSE(ui->askPrompt.get());

    BarItem notify = makeItem("t:n:1", JSONValue::object({{"type", "notifyWhenDone"}, {"about", "the build"}}));
    Takeover offer = makeTakeover("t:n", "suggestion", {notify});
    setBar(true, offer);
    BarOp say = BarOp::withTakeover(OpKind::sayItOutLoud, offer);
    say.text = "the build";
    source->perform(say);
    // Stops the test when nothing was armed, because the lines below index by the same session id.
    ASSERT_EQ(world->services.armed.count(session->id), 1u) << "the done notice was asked for";
    EXPECT_TRUE(world->services.armed[session->id].speak);
    EXPECT_EQ(world->services.armed[session->id].about, std::optional<std::string>("the build"));
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("I'll tell you when it's ready"));
    EXPECT_GE(args("dismiss", 1).size(), 2u) << "the offer was dismissed";

    // A reference taken before the click, so it shows the tab that the click adds.
    const auto& asked = world->tabs.newSessions;
    source->perform(BarOp::withText(OpKind::setupInNewTerminal, "npm install -g vercel"));
    ASSERT_EQ(asked.size(), 1u) << "a new tab";
    EXPECT_EQ(asked[0].project, session->project);
    EXPECT_EQ(asked[0].command, std::optional<std::string>("npm install -g vercel"));

    source->setSecret("typed");
    EXPECT_EQ(ui->secret.get(), "typed");
}

TEST_F(BarSourceTest, TheActivityPillFollowsTheMonitorAndItsClickFlipsTheSidePanel) {
    // The monitor is shared by the whole process. The count of 0 below relies on no snapshot being
    // left in it, so the test ends by setting the empty one.
    ActivityMonitor& monitor = ActivityMonitor::shared();
    EXPECT_EQ(source->input().claudes, 0);
    int before = changes;
    monitor.snapshot.set(ActivitySnapshot::sample());
    // No drain here: setting the snapshot has to signal the source at once.
    EXPECT_GT(changes, before);
    BarInput in = source->input();
    EXPECT_EQ(in.claudes, 1);
    EXPECT_EQ(in.left, 1);
    EXPECT_EQ(in.activityLabel, "1 Claude \u00B7 2 helpers");
    EXPECT_EQ(in.activityDot, std::optional<std::string>("#E5675F"));
    EXPECT_FALSE(in.activityOpen);

    // A tab in the application's window: the pill opens and closes the side panel.
    before = changes;
    // The click flips openInWindow on the monitor and the input reads it back. Two clicks
    // therefore return the shared flag to false.
    source->perform(BarOp::of(OpKind::toggleActivity));
    EXPECT_TRUE(monitor.openInWindow.get());
    EXPECT_TRUE(source->input().activityOpen);
    EXPECT_GT(changes, before);
    source->perform(BarOp::of(OpKind::toggleActivity));
    EXPECT_FALSE(monitor.openInWindow.get());
    EXPECT_FALSE(source->input().activityOpen);
    monitor.snapshot.set(ActivitySnapshot::empty());
    EXPECT_EQ(source->input().activityLabel, "");
}

TEST_F(BarSourceTest, KeyringAnswersArriveLaterAndAreAskedAgainWhenAToolOpens) {
    // Holds the callbacks of unanswered reads, so the test decides when and with what the keyring
    // answers.
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    SessionUI::readKey = [&](const std::string&, std::function<void(std::optional<std::string>)> done) {
        pending.push_back(std::move(done));
    };
    BarQueries& q = source->queries();
    // An empty result means "not answered yet", which differs from false, "no such key". Asking
    // again while the read is outstanding must not start a second one.
    EXPECT_EQ(q.keyStored("VERCEL_TOKEN"), std::nullopt);
    EXPECT_EQ(q.keyStored("VERCEL_TOKEN"), std::nullopt);
    ASSERT_EQ(pending.size(), 1u) << "one read per name";
    int before = changes;
    // The callback receives the key's value, but the queries only report that one is stored.
    pending[0]("secret-value");
    EXPECT_GT(changes, before);
    EXPECT_EQ(q.keyStored("VERCEL_TOKEN"), std::optional<bool>(true));

    // Opening a tool forgets the earlier answer, so the next question is unanswered again and
    // starts a second read. This time no value comes back, and true turns into false.
    ui->setMode(SessionUI::Mode::tool("vercel"));
    EXPECT_EQ(q.keyStored("VERCEL_TOKEN"), std::nullopt) << "asked again";
    ASSERT_EQ(pending.size(), 2u);
    pending[1](std::nullopt);
    EXPECT_EQ(q.keyStored("VERCEL_TOKEN"), std::optional<bool>(false));
}


// A build too old for the services shows the forced update pill; a copy that can't update
// itself answers its click with where the update comes from.
TEST_F(BarSourceTest, TheForcedUpdatePillPointsToThePackageManager) {
    auto& updates = Updates::shared();
    // Updates is shared by the process too, so it is reset before the test and again at its end.
    updates.reset();
    updates.required.set(true);
    EXPECT_TRUE(source->input().updateRequired);
    BarOp forced = BarOp::of(OpKind::update);
    forced.flag = true;
    source->perform(forced);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>(BarSource::updateFromPackageManager));
    // The click ended in the toast alone; no install was left waiting.
    EXPECT_FALSE(updates.installWhenReady);
    updates.reset();
}
