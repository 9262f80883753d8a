// The grab of a chat bubble on the virtual clock: the outline after resting, never while a
// button is held, its fade, selecting by a click while it shows, one selection per chat, the ask
// panel's button and the trace lines with the first 12 characters of the id.
#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "chat/BubbleGrab.hpp"
#include "platform/Paths.hpp"

namespace tarvish::test {
namespace {

// Plays pointer and click events into BubbleGrab objects while the test moves time by hand, so
// rests and fades are exact and need no waiting. All grabs of a test share one Locked object,
// which is how selecting one bubble unselects another. Button presses the grab does not handle
// itself arrive in a list, and a flag plays the held mouse button. The trace is read back from the
// real log file, starting where it ended when the test began.
class BubbleGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any grab is made, so that its timers run on the clock the test
        // advances. TearDown switches back for the tests that follow.
        MainQueue::useVirtualClock();
        std::filesystem::create_directories(Paths::tarvishDir());
        // The log file keeps growing from test to test; this byte offset is where the lines of
        // this one start.
        logStart_ = readFile(log()).size();
    }
    void TearDown() override { MainQueue::useRealClock(); }
    static std::string log() { return Paths::logFile(); }
    // The trace lines written since the test began, without their dates.
    std::vector<std::string> traced() {
        std::vector<std::string> out;
        std::string all = readFile(log()).substr(logStart_);
        for (size_t at = 0; at < all.size();) {
            size_t nl = all.find('\n', at);
            // On a last line without a line end, nl is npos and the count becomes huge; substr
            // cuts it at the end of the string, and the step below then ends the loop.
            std::string line = all.substr(at, nl - at);
            // Keeps the line from the marker on, which drops whatever is written before it, and
            // skips lines of other parts of the program.
            if (auto p = line.find("bubble grab: "); p != std::string::npos) out.push_back(line.substr(p));
            at = nl == std::string::npos ? all.size() : nl + 1;
        }
        return out;
    }
    // The callbacks read the fixture's members at the time of the call, so a test can change held
    // after the grab exists.
    std::unique_ptr<BubbleGrab> grab(const std::string& id) {
        return std::make_unique<BubbleGrab>(id, locked, std::nullopt, [this](const HoverAction& a) { acted.push_back(a); },
                                            [this] { return held; });
    }

    std::shared_ptr<BubbleGrab::Locked> locked = std::make_shared<BubbleGrab::Locked>();
    // Presses handed on to the owner, in order; those the grab deals with itself must not appear
    // here.
    std::vector<HoverAction> acted;
    bool held = false;
    size_t logStart_ = 0;
};

TEST_F(BubbleGrabTest, RestFadeAndSelectTimeline) {
    auto a = grab("0123456789abcdef-0");
    // No pointer has rested yet, so there is no outline and the click must be ignored, though it
    // is still traced.
    a->clicked();
    EXPECT_FALSE(a->selected()) << "a click without the outline selects nothing";
    a->entered();
    // 0.9 and then 0.1 meet the 1.0 s limit from both sides: nothing just before it, the outline
    // at it.
    MainQueue::advance(0.9);
    EXPECT_FALSE(a->ghost());
    MainQueue::advance(0.1);
    EXPECT_TRUE(a->ghost()) << "the outline after resting 1.0 s";
    EXPECT_TRUE(a->resting());
    a->left();
    MainQueue::advance(0.5);
    EXPECT_TRUE(a->ghost());
    a->entered();  // back within 0.6 s: the fade is replaced
    // 0.5 + 0.2 = 0.7 s since the pointer left, more than the 0.6 s fade. The outline is still
    // there only if coming back cancelled that fade.
    MainQueue::advance(0.2);
    EXPECT_TRUE(a->ghost());
    a->clicked();
    EXPECT_TRUE(a->selected());
    EXPECT_FALSE(a->ghost());
    a->clicked();
    EXPECT_TRUE(a->selected()) << "clicking the selected bubble keeps it";
    a->left();
    // Longer than the fade, so a timer that cleared the selection along with the outline would
    // show up here.
    MainQueue::advance(1.0);
    EXPECT_TRUE(a->selected()) << "leaving does not unselect";

    // Another bubble taking the one selection unselects the first.
    auto b = grab("b");
    // A click on the outline itself selects at once, with no rest needed first.
    b->outlineClicked();
    EXPECT_FALSE(a->selected());
    EXPECT_TRUE(b->selected());

    // The whole list is compared, so extra lines fail too: leaving writes none, and the second
    // visit has no "rested" line because the click came after 0.2 s.
    EXPECT_EQ(traced(), (std::vector<std::string>{
                            "bubble grab: tap 0123456789ab outline=false alreadySelected=false",
                            "bubble grab: pointer in 0123456789ab",
                            "bubble grab: rested 0123456789ab outline=shown",
                            "bubble grab: pointer in 0123456789ab",
                            "bubble grab: tap 0123456789ab outline=true alreadySelected=false",
                            "bubble grab: tap 0123456789ab outline=false alreadySelected=true",
                            "bubble grab: tap b on the outline",
                        }));
}

TEST_F(BubbleGrabTest, AButtonHeldWhileRestingShowsNoOutline) {
    auto a = grab("drag");
    // Set before the pointer comes in and left on, as during a drag across the chat.
    held = true;
    a->entered();
    MainQueue::advance(1.0);
    EXPECT_FALSE(a->ghost());
    EXPECT_EQ(traced().back(), "bubble grab: rested drag outline=skipped (button held)");
    a->left();
    // Another second after leaving shows that the skipped outline does not turn up late.
    MainQueue::advance(1.0);
    EXPECT_FALSE(a->ghost());
}

TEST_F(BubbleGrabTest, TheBarsButtons) {
    auto a = grab("a");
    a->outlineClicked();
    a->press(HoverAction::of(HoverAction::Kind::askOpen));
    EXPECT_TRUE(a->askOpen());
    a->press(HoverAction::of(HoverAction::Kind::askOpen));
    EXPECT_FALSE(a->askOpen()) << "pressed twice, the panel closes again";
    a->press(HoverAction::of(HoverAction::Kind::askOpen));
    a->press(HoverAction::ask({"grok:grok-4.7", "context", std::nullopt}));
    EXPECT_FALSE(a->askOpen()) << "choosing closes the panel";
    // Just one entry after four presses: the three that open or close the panel stay inside the
    // grab, the chosen question is passed on.
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0].kind, HoverAction::Kind::ask);
    a->press(HoverAction::shareWith("room"));
    EXPECT_EQ(acted.size(), 2u) << "other buttons go to the handler";
    a->press(HoverAction::of(HoverAction::Kind::close));
    EXPECT_FALSE(a->selected());
    EXPECT_EQ(acted.size(), 2u) << "close is the grab's own";

    // Pictures: a preview looks resting or selected without a pointer.
    BubbleGrab resting("p", locked, BubbleGrab::Preview{"p", false}, {}, {});
    BubbleGrab chosen("q", locked, BubbleGrab::Preview{"q", true}, {}, {});
    EXPECT_TRUE(resting.resting());
    EXPECT_FALSE(resting.selected());
    EXPECT_TRUE(chosen.selected());
}

}  // namespace
}  // namespace tarvish::test
