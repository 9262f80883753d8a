// The select overlay's behaviour over time, on the virtual clock, with the real core script
// finding the blocks: when a ghost shows, how it fades, what a key press does, clicks and drags.
#include <gtest/gtest.h>

#include <cmath>

#include "../core/ScriptFixture.hpp"
#include "core/CoreEngine.hpp"
#include "hover/HoverScript.hpp"
#include "hover/HoverState.hpp"
#include "hover/PaneSample.hpp"
#include "platform/KeyMonitor.hpp"

namespace tarvish::test {
namespace {

// The pane pictures' sample screen, down to the reply under the test output.
const std::vector<std::string> paneRows(PaneSample::rows().begin(), PaneSample::rows().begin() + 13);

// The pointer over row 9, column 12 (the test output) and over row 2 (a reply).
constexpr double outX = 125, outY = 190, replyX = 105, replyY = 50;

struct Layer {
    CoreEngine& engine;
    bool keyWindow = true, blockedTop = false, held = false, bubbles = false, chatShown = false;
    int top = 0;
    int changes = 0;
    HoverState state;

    explicit Layer(CoreEngine& e)
        : engine(e),
          state(HoverState::Env{
              [] { return paneRows; }, [this] { return top; }, [] { return 80; }, [] { return HoverCell{10, 20}; },
              [] { return HoverSize{840, 600}; }, [this] { return keyWindow; }, [this] { return held; },
              [] { return false; }, [this](double, double y) { return blockedTop && y < 60; },
              [this](const std::vector<std::string>& rows, int row, int col) { return HoverScript::block(engine, rows, row, col); },
              [this](const std::vector<std::string>& rows, int f, int sc, int l, int ec) {
                  return HoverScript::rangeText(engine, rows, f, sc, l, ec);
              },
              [](const HoverSel&) { return false; },
              [](bool) { return HoverPlace::Sizes{{126, 200}, {250, 130}, {500, 50}, {490, 48}}; }, [this] { return bubbles; },
              [this] { return chatShown; }}) {
        state.changed = [this] { ++changes; };
    }
    // Rests the pointer for `seconds` at (x, y).
    void rest(double x, double y, double seconds = HoverState::restDelay) {
        state.moved(x, y);
        MainQueue::advance(seconds);
    }
};

class HoverStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        // Long enough after any key press of an earlier test (the virtual clock starts again).
        const double since = MainQueue::now() - KeyMonitor::lastKey();
        MainQueue::advance(std::isfinite(since) && since < 10 ? 10 - since : 0);
    }
    void TearDown() override { MainQueue::useRealClock(); }
    CoreEngine engine{shippedScript()};
};

TEST_F(HoverStateTest, AGhostOnlyAfterTheKeyboardWasQuiet) {
    Layer layer(engine);
    KeyMonitor::dispatch(0x61);
    MainQueue::advance(0.1);
    layer.rest(outX, outY);  // 1.1 s after the key
    EXPECT_FALSE(layer.state.ghost());
    KeyMonitor::dispatch(0x61);
    MainQueue::advance(0.2);
    layer.rest(outX, outY);  // exactly 1.2 s after it
    EXPECT_FALSE(layer.state.ghost());
    layer.rest(outX, outY, 0.99);
    EXPECT_FALSE(layer.state.ghost()) << "not before a full second of rest";
    MainQueue::advance(0.01);
    ASSERT_TRUE(layer.state.ghost());
    EXPECT_EQ(layer.state.ghost()->kind, "output");
    EXPECT_EQ(layer.state.ghost()->sr, 5);
    EXPECT_EQ(layer.state.ghost()->er, 9);
}

TEST_F(HoverStateTest, NoRestWhereItMayNotLook) {
    const struct {
        const char* name;
        std::function<void(Layer&)> set;
    } cases[] = {
        {"the window is not active", [](Layer& l) { l.keyWindow = false; }},
        {"a mouse button is held", [](Layer& l) { l.held = true; }},
        {"over the covered top", [](Layer& l) { l.blockedTop = true; }},
        {"the ask panel is open", [](Layer& l) { l.state.openFlow(std::make_unique<AskFlow>()); }},
    };
    for (const auto& c : cases) {
        Layer layer(engine);
        c.set(layer);
        layer.rest(replyX, replyY, 2);
        EXPECT_FALSE(layer.state.ghost()) << c.name;
    }
    Layer layer(engine);
    layer.rest(700, replyY, 2);
    EXPECT_FALSE(layer.state.ghost()) << "blank space beside a short line";
}

TEST_F(HoverStateTest, TheGhostFadesAfterThePointerLeftIt) {
    Layer layer(engine);
    layer.rest(outX, outY);
    ASSERT_TRUE(layer.state.ghost());
    layer.state.moved(outX + 200, outY);  // still within the outline's margin
    MainQueue::advance(3);
    EXPECT_EQ(layer.state.ghostOpacity(), 1) << "the pointer is still on the ghost";
    layer.state.moved(outX, 10);  // off it, over the prompt row
    MainQueue::advance(0.59);
    EXPECT_EQ(layer.state.ghostOpacity(), 1);
    layer.state.moved(outX, 12);  // moving about does not put the fade off
    MainQueue::advance(0.02);
    EXPECT_EQ(layer.state.ghostOpacity(), 0) << "fading out";
    EXPECT_TRUE(layer.state.ghost());
    MainQueue::advance(0.22);
    EXPECT_FALSE(layer.state.ghost()) << "0.6 + 0.22 s after the pointer left it";
    MainQueue::advance(0.8);  // a second after the last move
    ASSERT_TRUE(layer.state.ghost()) << "the rest timed meanwhile found the prompt";
    EXPECT_EQ(layer.state.ghost()->kind, "prompt");
    EXPECT_EQ(layer.state.ghostOpacity(), 1);

    layer.state.left();
    MainQueue::advance(0.6 + 0.22 + 0.01);
    EXPECT_FALSE(layer.state.ghost());
}

TEST_F(HoverStateTest, AKeyAnywhereDropsEveryGhostAtOnce) {
    Layer one(engine), two(engine);
    one.rest(outX, outY);
    two.rest(replyX, replyY);
    ASSERT_TRUE(one.state.ghost() && two.state.ghost());
    KeyMonitor::dispatch(0x61);
    EXPECT_FALSE(one.state.ghost());
    EXPECT_FALSE(two.state.ghost());
}

TEST_F(HoverStateTest, ClicksLockAndUnlock) {
    Layer layer(engine);
    EXPECT_FALSE(layer.state.takeClick(outX, outY, 1)) << "nothing to lock";
    layer.rest(outX, outY);
    EXPECT_FALSE(layer.state.takeClick(outX, outY, 2)) << "a double click never locks";
    layer.rest(outX, outY);
    EXPECT_TRUE(layer.state.takeClick(outX, outY, 1));
    ASSERT_TRUE(layer.state.locked());
    EXPECT_FALSE(layer.state.ghost());
    EXPECT_TRUE(layer.state.takeClick(outX + 10, outY - 40, 1)) << "a click in the card is swallowed";
    EXPECT_TRUE(layer.state.locked());
    layer.rest(outX, outY);
    EXPECT_FALSE(layer.state.ghost()) << "no ghost over the locked block";
    EXPECT_FALSE(layer.state.takeClick(outX, outY, 2)) << "a double click reaches the terminal";
    EXPECT_FALSE(layer.state.locked());

    layer.rest(outX, outY);
    layer.state.takeClick(outX, outY, 1);
    EXPECT_FALSE(layer.state.takeClick(5, 5, 1)) << "elsewhere: unlocked, the terminal gets the click";
    EXPECT_FALSE(layer.state.locked());
}

TEST_F(HoverStateTest, ScrollingKeepsTheSelectionOnItsText) {
    Layer layer(engine);
    layer.top = 40;
    layer.rest(outX, outY);
    layer.state.takeClick(outX, outY, 1);
    ASSERT_TRUE(layer.state.locked());
    EXPECT_EQ(layer.state.locked()->sr, 45) << "kept in buffer rows";
    auto before = layer.state.rectOf(*layer.state.locked());
    layer.top = 43;  // three lines of output came
    auto after = layer.state.rectOf(*layer.state.locked());
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->y, before->y - 60);
    layer.top = 60;
    EXPECT_FALSE(layer.state.rectOf(*layer.state.locked())) << "scrolled off";
    EXPECT_FALSE(layer.state.layout(*layer.state.locked()));
}

TEST_F(HoverStateTest, DraggingTheEndHandleAskedTheScriptForTheText) {
    Layer layer(engine);
    layer.rest(outX, outY);
    layer.state.takeClick(outX, outY, 1);
    layer.state.dragHandle(false, 220, 175);  // row 8, after column 21
    ASSERT_TRUE(layer.state.locked());
    EXPECT_EQ(layer.state.locked()->text, "PASS  src/cart.test.ts\n     FAIL  src/checkout.test.ts\n       \u2715 applies the discount code (12 ms)\n         Expected: 90.");
    EXPECT_EQ(layer.state.locked()->label, "4 lines you picked");
}

TEST_F(HoverStateTest, AnswersOnTheCard) {
    Layer layer(engine);
    AskedAnswer a;
    a.id = "one";
    a.pending = true;
    layer.state.show(a);
    EXPECT_FALSE(layer.state.answer()) << "not while pending";
    a.pending = false;
    a.answer = "Fine.";
    layer.state.show(a);
    ASSERT_TRUE(layer.state.answer());
    AskedAnswer b = a;
    b.id = "two";
    layer.state.show(b);
    EXPECT_EQ(layer.state.answer()->id, "one") << "another answer waits for the card to close";
    layer.state.clear();
    EXPECT_TRUE(layer.state.answer()) << "clearing keeps the card";
    layer.state.dropAnswer();
    layer.state.show(b);
    EXPECT_EQ(layer.state.answer()->id, "two");
}

// With chat bubbles on the chat shows answers, but only while it is drawn; while Claude waits
// idle it is not, and the card shows the answer from the moment it is asked.
TEST_F(HoverStateTest, WithBubblesTheCardShowsWhatTheHiddenChatWouldShow) {
    struct Case {
        const char* name;
        bool bubbles, chatShown;
        bool pendingShown, answerShown;
    };
    for (const Case& c : {Case{"bubbles off", false, false, false, true}, Case{"bubbles off, chat drawn", false, true, false, true},
                          Case{"bubbles on, chat drawn", true, true, false, false},
                          Case{"bubbles on, Claude idle", true, false, true, true}}) {
        Layer layer(engine);
        layer.bubbles = c.bubbles;
        layer.chatShown = c.chatShown;
        AskedAnswer a;
        a.id = "one";
        a.pending = true;
        layer.state.show(a);
        EXPECT_EQ(layer.state.answer().has_value(), c.pendingShown) << c.name;
        a.pending = false;
        a.answer = "Fine.";
        layer.state.show(a);
        EXPECT_EQ(layer.state.answer().has_value(), c.answerShown) << c.name;
        if (c.answerShown) EXPECT_EQ(layer.state.answer()->answer, "Fine.") << c.name;
    }
}

}  // namespace
}  // namespace tarvish::test
