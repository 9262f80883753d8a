// Every path that types on someone's behalf goes through the session's one typing target and
// its guard: once the tab's shell has ended nothing more is typed, into the tab's terminal or
// into an outside terminal. The runner's typing and a bar item's keys skipped the guard before.
#include <gtest/gtest.h>

#include <functional>

#include "../actions/ActionsHarness.hpp"
#include "platform/Paths.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/TypingTarget.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class TypingTargetTest : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        saved_ = DetachedTarget::lookup;
        DetachedTarget::lookup.handed = [](const DetachedTarget&, const std::string&) { ++handed_; };
    }
    void TearDown() override {
        DetachedTarget::lookup = saved_;
        ActionsFixture::TearDown();
    }
    // An outside terminal on a pseudo-terminal, so that it takes lines.
    static std::shared_ptr<DetachedTarget> outsideTarget(pid_t pid) {
        auto target = std::make_shared<DetachedTarget>("tmux", pid);
        target->tty = "/dev/pts/0";
        return target;
    }
    // Lines an outside terminal was handed.
    static int outsideLines() { return handed_; }
    static inline int handed_ = 0;
    DetachedTarget::Lookup saved_;
    // What the path typed: the tab's bytes, or the count of lines the outside terminal got.
    std::string typedBy(const std::function<void()>& path) {
        terminal().sent.clear();
        const int before = outsideLines();
        path();
        MainQueue::advance(2);
        MainQueue::drain();
        if (session->detached) return std::to_string(outsideLines() - before) + " lines";
        return terminal().sent;
    }
};

}  // namespace

TEST_F(TypingTargetTest, NothingIsTypedOnceTheShellHasEnded) {
    BarItem keysItem;
    keysItem.id = "keys";
    keysItem.action = JSONValue::object({{"type", "sendKeys"}, {"keys", "k"}});
    struct Path {
        const char* name;
        std::function<void()> type;
    };
    const std::vector<Path> paths = {
        {"the session's keys", [&] { session->typeKeys("k"); }},
        {"the session's paste", [&] { session->paste("t"); }},
        {"the runner's keys", [&] { run(JSONValue::object({{"type", "sendKeys"}, {"keys", "k"}})); }},
        {"the runner's text", [&] { run(JSONValue::object({{"type", "sendText"}, {"text", "t"}, {"submit", true}})); }},
        {"a bar item's keys", [&] { ui->activate(keysItem, std::nullopt, std::nullopt, true); }},
    };
    for (bool outside : {false, true}) {
        if (outside) session->detached = outsideTarget(1);
        for (const auto& path : paths) {
            SCOPED_TRACE(std::string(path.name) + (outside ? " (outside terminal)" : " (tab)"));
            session->exited.set(false);
            const std::string typed = typedBy(path.type);
            EXPECT_NE(typed, outside ? "0 lines" : "") << "it types while the tab can be typed into";
            session->exited.set(true);
            EXPECT_EQ(typedBy(path.type), outside ? "0 lines" : "");
        }
    }
}

TEST_F(TypingTargetTest, TheTargetFollowsTheSession) {
    EXPECT_EQ(&session->typingTarget(), session->terminal.get());
    session->detached = outsideTarget(1);
    auto* outside = dynamic_cast<OutsideTyping*>(&session->typingTarget());
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->target(), session->detached);
    EXPECT_FALSE(outside->keepsLineBreaks()) << "a line break would submit the line";
    session->detached = outsideTarget(2);
    EXPECT_EQ(dynamic_cast<OutsideTyping&>(session->typingTarget()).target()->pid, 2) << "a new outside terminal";
}
