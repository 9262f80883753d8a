// The chooser's answers, with a window layer that records what it was asked to show and lets
// the test press its buttons or close it.
#include <gtest/gtest.h>

#include "outside/Chooser.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {
namespace {

class ChooserTest : public ::testing::Test {
protected:
    struct Shown : Chooser::Window {
        explicit Shown(int* closes) : closes(closes) {}
        void close() override { ++*closes; }
        int* closes;
    };
    void SetUp() override {
        MainQueue::useVirtualClock();
        Chooser::showWindow = [this](Chooser::Actions actions) -> std::unique_ptr<Chooser::Window> {
            windows.push_back(std::move(actions));
            return std::make_unique<Shown>(&closes);
        };
    }
    void TearDown() override {
        Chooser::shared().finish("cancel");
        Chooser::showWindow = nullptr;
        MainQueue::drain();
        MainQueue::useRealClock();
    }
    std::function<void(std::string)> recorder(std::vector<std::string>& into) {
        return [&into](std::string answer) { into.push_back(std::move(answer)); };
    }

    std::vector<Chooser::Actions> windows;
    int closes = 0;
};

TEST_F(ChooserTest, EachQuestionGetsExactlyOneAnswer) {
    std::vector<std::string> first, second, third;
    Chooser::shared().ask(recorder(first));
    ASSERT_EQ(windows.size(), 1u);
    windows[0].choose("split");
    windows[0].closed();  // the window closing after the answer adds nothing
    MainQueue::drain();
    EXPECT_EQ(first, std::vector<std::string>{"split"});
    EXPECT_EQ(closes, 1);

    // A newer question replaces an open one, which is answered "cancel" first.
    Chooser::shared().ask(recorder(second));
    Chooser::shared().ask(recorder(third));
    EXPECT_EQ(second, std::vector<std::string>{"cancel"});
    ASSERT_EQ(windows.size(), 3u);
    windows[1].choose("app");  // the replaced window's button reaches nothing
    EXPECT_TRUE(third.empty());
    windows[2].closed();
    EXPECT_TRUE(third.empty()) << "a closed window answers on the next turn";
    MainQueue::drain();
    EXPECT_EQ(third, std::vector<std::string>{"cancel"});
    EXPECT_EQ(second, std::vector<std::string>{"cancel"});

    const int before = closes;
    Chooser::shared().finish("app");
    EXPECT_EQ(closes, before) << "no open question: nothing happens";
}

TEST_F(ChooserTest, WithoutAWindowTheQuestionIsCancelled) {
    Chooser::showWindow = nullptr;
    std::vector<std::string> answers;
    Chooser::shared().ask(recorder(answers));
    EXPECT_EQ(answers, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(Chooser::shared().asking());
}

}  // namespace
}  // namespace tarvish::test
