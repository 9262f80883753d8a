// The bar's global buttons on the controller: dictation (with a scripted recogniser and the key
// monitor the window feeds), attachments, the new-button form and keys sent from the phone.
#include <gtest/gtest.h>

#include "SessionUIHarness.hpp"
#include "core/ToolInfo.hpp"
#include "platform/KeyMonitor.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Dictation.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

// A recogniser the test speaks through.
class DictationTest : public SessionUITest {
protected:
    // The base class has to set up first, since terminal() is used here. The first function stands
    // for starting: it counts and keeps the callbacks for the test to call. The second stands for
    // stopping: it keeps the callback for the final text, so the test decides when that text
    // arrives.
    void SetUp() override {
        SessionUITest::SetUp();
        Dictation::shared().backend = {
            [this](Dictation::OnText t, Dictation::OnLevel l, Dictation::OnEnd e) {
                ++starts;
                onText = std::move(t);
                onLevel = std::move(l);
                onEnd = std::move(e);
            },
            [this](Dictation::OnFinal done) { finish = std::move(done); },
        };
        terminal().windowed = true;
    }
    // The backend's functions point at this fixture while the Dictation object is shared, so they
    // are taken out before the fixture goes.
    void TearDown() override {
        Dictation::shared().backend = {};
        SessionUITest::TearDown();
    }

    int starts = 0;
    Dictation::OnText onText;
    Dictation::OnLevel onLevel;
    Dictation::OnEnd onEnd;
    Dictation::OnFinal finish;
};

TEST_F(DictationTest, SpeakListensOnce) {
    ui->speak();
    // A second press while already listening changes nothing: one start and one usage record for
    // the two calls.
    ui->speak();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(args("usageRecord", 2), std::vector<std::string>{R"({"k":"global.speak","src":"global"})"});
    EXPECT_TRUE(ui->listening.get());
    onText("hello wor");
    EXPECT_EQ(ui->transcript.get(), "hello wor");
    // Levels 0 to 59 go in; the oldest fall off at the front, so 14 to 59 are left, 46 of them.
    for (int i = 0; i < 60; ++i) onLevel(static_cast<float>(i));
    ASSERT_EQ(ui->levels.get().size(), SessionUI::maxLevels);
    EXPECT_EQ(ui->levels.get().front(), 14.0f);
    EXPECT_EQ(ui->levels.get().back(), 59.0f);
}

TEST_F(DictationTest, KeysWhileListening) {
    struct Row {
        const char* name;
        unsigned key;
        std::string recognised;
        std::string typed;  // what reaches the terminal, submit included
    };
    const std::vector<Row> rows = {
        {"Return sends", KeyMonitor::keyReturn, "  fix the build\n", "fix the build\r"},
        {"keypad Enter sends", KeyMonitor::keyKeypadEnter, "run the tests", "run the tests\r"},
        {"only blanks: nothing typed", KeyMonitor::keyReturn, " \n\t", ""},
        {"Escape drops the text", KeyMonitor::keyEscape, "never mind", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        terminal().sent.clear();
        const int focuses = terminal().focuses;
        // Cleared so that the ASSERT further down proves that this row's key asked for the final
        // text. Escape stops the recogniser the same way and only then drops what it heard.
        finish = nullptr;
        ui->speak();
        EXPECT_FALSE(KeyMonitor::dispatch('a')) << "other keys pass";
        EXPECT_TRUE(KeyMonitor::dispatch(row.key)) << "consumed";
        EXPECT_FALSE(ui->listening.get());
        // The monitor must go as soon as listening ends, not when the final text arrives, or the
        // user's next Return would be swallowed.
        EXPECT_FALSE(KeyMonitor::dispatch(row.key)) << "after listening, the key reaches the terminal again";
        ASSERT_TRUE(finish);
        // The text is trimmed before it is typed: "  fix the build\n" becomes "fix the build", and
        // blanks alone leave nothing to send, not even a Return.
        finish(row.recognised);
        // Return follows the text after a delay, so the clock goes just past it; checked earlier,
        // the carriage return would be missing.
        MainQueue::advance(SessionUI::dictationSubmitDelay + 0.01);
        EXPECT_EQ(terminal().sent, row.typed);
        EXPECT_EQ(terminal().focuses, focuses + 1) << "focus returns either way";
    }
}

TEST_F(DictationTest, EndsWithAnErrorOrWithoutTheController) {
    ui->speak();
    // Ends the listening from the recogniser's side, with no key pressed; the message goes to the
    // toast as it is.
    onEnd(TarvishError("The microphone is off."));
    EXPECT_FALSE(ui->listening.get());
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("The microphone is off."));
    EXPECT_TRUE(ui->toastIsError);
    EXPECT_FALSE(KeyMonitor::dispatch(KeyMonitor::keyReturn)) << "the monitor went with the listening";

    // A session that follows an outside terminal: its lines submit themselves.
    session->detached = std::make_shared<DetachedTarget>("tmux", 1);
    terminal().sent.clear();
    ui->speak();
    ui->sendDictation();
    finish("typed outside");
    // Long enough for a delayed Return to show up here too, if one were sent.
    MainQueue::advance(1);
    EXPECT_EQ(terminal().sent, "");

    // Callbacks that arrive once the tab is closed do nothing.
    ui->speak();
    world->close(*session);
    // Closing drops the tab and this drops the test's own hold, so the callbacks kept in the
    // fixture now outlive the controller. They must notice that it is gone and not reach into it.
    ui.reset();
    onText("late");
    onLevel(1);
    onEnd(std::nullopt);
    EXPECT_FALSE(KeyMonitor::dispatch(KeyMonitor::keyReturn));
}

TEST_F(SessionUITest, NoRecogniserSaysSo) {
    // The recogniser's language model is missing.
    ::setenv("TARVISH_DICTATION_LM", "/nonexistent/tarvish-test.lm", 1);
    // No scripted backend is set in this test, so the request goes to the real recogniser.
    ui->speak();
    // Drained while the variable is still set; it is taken back afterwards so that later tests
    // don't run with it.
    MainQueue::drain();
    ::unsetenv("TARVISH_DICTATION_LM");
    EXPECT_FALSE(ui->listening.get());
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>(Dictation::unavailable));
}

TEST_F(SessionUITest, AttachingFiles) {
    // An empty list neither types anything nor moves the focus.
    ui->attach({});
    EXPECT_EQ(terminal().sent, "");
    EXPECT_EQ(terminal().focuses, 0);

    ui->attachFiles();
    // The click is still counted, although no chooser can open.
    EXPECT_FALSE(terminal().chooser) << "no window: no chooser";
    EXPECT_EQ(args("usageRecord", 2), std::vector<std::string>{R"({"k":"global.add-file","src":"global"})"});

    terminal().windowed = true;
    ui->attachFiles();
    ASSERT_TRUE(terminal().chooser);
    EXPECT_EQ(terminal().chooser->button, "Add");
    EXPECT_EQ(terminal().chooser->message, "Choose photos or files for Claude");
    EXPECT_TRUE(terminal().chooser->multiple);
    EXPECT_TRUE(terminal().chooser->filesOnly);
    EXPECT_FALSE(terminal().chooser->folder.empty());
    terminal().chosen({"/tmp/a b.png", "/tmp/it's.txt"});
    // Each path is put in single quotes. A quote inside closes them, adds an escaped one and opens
    // them again, so it's becomes it'\''s; the paths are joined with a blank.
    EXPECT_EQ(terminal().sent, "'/tmp/a b.png' '/tmp/it'\\''s.txt'") << "escaped by the script, no carriage return";
    EXPECT_EQ(terminal().focuses, 1);
}

TEST_F(SessionUITest, NewButtonForm) {
    BarItem form = makeItem("new-action", JSONValue::object({{"type", "sendText"},
                                                             {"text", "Make a button: ${description}"},
                                                             {"submit", true},
                                                             {"inputs", JSONValue::array({JSONValue::object(
                                                                            {{"name", "description"}, {"multiline", true}})})}}),
                            "New button");
    ToolInfo vercel;
    vercel.id = "vercel";
    vercel.name = "Vercel";
    world->tools.tools.set({vercel});

    ui->newAction(std::string("vercel"));
    // The request is remembered even though no form could be opened.
    EXPECT_TRUE(ui->pendingNewAction);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle) << "the script has no form item";

    answer("newActionItem", "*", form.json());
    // Set by hand, so the check below shows that opening the form doesn't close the overlay.
    ScreenOverlay::shared().shown.set(true);
    ui->newAction(std::string("vercel"));
    ASSERT_EQ(ui->mode.get().kind, Kind::action);
    const BarItem& branded = ui->mode.get().action->item;
    // The tool's id is appended to the form's, and its name goes into the label, the text and the
    // input's question, while ${description} is left for the user's own words to fill.
    EXPECT_EQ(branded.id, "new-action-vercel");
    EXPECT_EQ(branded.label, "New Vercel button");
    EXPECT_EQ(branded.action.stringOr("text"), "For Vercel: Make a button: ${description}");
    ASSERT_EQ(branded.inputs().size(), 1u);
    EXPECT_EQ(branded.inputs()[0].label, "What should the Vercel button do?");
    EXPECT_EQ(branded.inputs()[0].placeholder, "Describe it in your own words");
    EXPECT_TRUE(branded.inputs()[0].multiline);
    EXPECT_TRUE(ScreenOverlay::shared().shown.get()) << "the form stays in its overlay";
    // newAction has been called twice by now, but the first call found no form and so counted no
    // click.
    EXPECT_EQ(calls("usageClicked").size(), 1u) << "the form's click is counted";

    ui->done();
    ui->newAction(std::string("not-in-catalogue"));
    EXPECT_EQ(ui->mode.get().action->item.id, "new-action") << "the plain form";

    // A description handed in: trimmed and cut to 600 characters.
    ui->done();
    // Reset so that the next expectation shows this call setting it, not an earlier one.
    ui->pendingNewAction = false;
    // Trimming comes before the cut. The other way round the three leading blanks would use up
    // part of the 600 and only 597 letters would be left.
    ui->newAction(SessionUI::Prefill{"\n  " + std::string(1000, 'x') + "  "});
    EXPECT_TRUE(ui->pendingNewAction);
    ASSERT_EQ(ui->mode.get().kind, Kind::action);
    EXPECT_EQ(ui->mode.get().action->values.at("description"), std::string(600, 'x'));
    ui->newAction(SessionUI::Prefill{"   "});
    EXPECT_TRUE(ui->mode.get().action->values.empty()) << "a blank description fills nothing";
}

TEST_F(SessionUITest, KeyFromThePhone) {
    setBar(true);
    // A mode other than idle, so the check at the end can tell whether saving from the phone
    // touched it.
    ui->setMode(SessionUI::Mode::tool("git"));
    struct Row {
        const char* name;
        JSONValue action;
        std::string value;
        std::optional<std::string> answer;
    };
    const JSONValue env = JSONValue::object({{"type", "envValue"}, {"name", "API_KEY"}});
    // The row that succeeds is last because the recorded calls are cleared at the start of each
    // row, and the checks after the loop read what that row left behind.
    const std::vector<Row> rows = {
        {"a placeholder in the name", env.with("name", "${SERVICE}_KEY"), "k", "This one needs its name typed on your computer."},
        {"not a key", JSONValue::object({{"type", "copy"}, {"name", "API_KEY"}}), "k", "This one needs its name typed on your computer."},
        {"no value", env, " \n ", "Paste the key first."},
        {"a line break inside", env, "sk-1\nEVIL=1", "A key can't hold a line break."},
        {"a file outside the project", env.with("destination", JSONValue::object({{"file", "../elsewhere.env"}})), "sk-1",
         "Tarvish only saves keys to files inside the project."},
        {"saved", env, "  sk-phone-123\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine().string("clearCalls");
        std::vector<std::optional<std::string>> answers;
        ui->saveKeyFromPhone(makeItem("k1", row.action), std::string("t:k"), row.value,
                             [&](std::optional<std::string> a) { answers.push_back(a); });
        // The phone waits for a reply, so each outcome answers exactly once: nullopt when the key
        // was saved, otherwise the reason in words.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], row.answer);
        EXPECT_EQ(calls("completed").empty(), row.answer.has_value());
    }
    // With no destination given the key goes to .env.local, trimmed. Being the only line, it also
    // shows that the refused rows wrote nothing there.
    EXPECT_EQ(readFile(project / ".env.local"), "API_KEY=sk-phone-123\n");
    EXPECT_EQ(calls("markAsk"), (std::vector<JSONValue::Array>{{"markAsk", "t:k", "done", "saved from your phone"}}));
    EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:k"});
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("API_KEY saved to .env.local"));
    EXPECT_EQ(ui->mode.get().kind, Kind::tool) << "the bar's mode does not change";
    // The queue is not emptied between rows, so a single message also means the refused ones
    // queued none.
    ASSERT_EQ(queuedForClaude().size(), 1u);
    // Claude learns that the key was saved but must never be given its value.
    EXPECT_EQ(queuedForClaude()[0].find("sk-phone-123"), std::string::npos);
}

}  // namespace
}  // namespace tarvish::test
