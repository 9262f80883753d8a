// Start-up work that waits for the first window: held while the host shows its window, run in
// the order handed once the window has drawn, and at once when nothing holds the gate.
#include "platform/FirstWindow.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvish {
namespace {

class FirstWindowTest : public ::testing::Test {
protected:
    void SetUp() override { FirstWindow::reset(); }
    void TearDown() override { FirstWindow::reset(); }
    std::vector<std::string> ran;
};

TEST_F(FirstWindowTest, WithoutAHostWorkRunsAtOnce) {
    FirstWindow::afterShown([this] { ran.push_back("a"); });
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_FALSE(FirstWindow::holding());
    FirstWindow::shown();  // no window was held for: nothing more runs
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
}

TEST_F(FirstWindowTest, HeldWorkWaitsForTheWindowThenRunsOnceInOrder) {
    FirstWindow::hold();
    FirstWindow::afterShown([this] { ran.push_back("updates"); });
    FirstWindow::afterShown([this] {
        ran.push_back("catalog");
        // Handed in while the waiting work runs: the gate is open, so it runs at once.
        FirstWindow::afterShown([this] { ran.push_back("inner"); });
    });
    FirstWindow::afterShown([this] { ran.push_back("quiet check"); });
    EXPECT_TRUE(ran.empty()) << "nothing before the first window";
    EXPECT_TRUE(FirstWindow::holding());

    FirstWindow::shown();
    EXPECT_EQ(ran, (std::vector<std::string>{"updates", "catalog", "inner", "quiet check"}));
    EXPECT_FALSE(FirstWindow::holding());

    FirstWindow::shown();  // a second window, or the fallback: nothing runs twice
    FirstWindow::afterShown([this] { ran.push_back("later"); });
    EXPECT_EQ(ran.back(), "later") << "after the first window, at once";
    EXPECT_EQ(ran.size(), 5u);
}

TEST_F(FirstWindowTest, AFailingPieceDoesNotStopTheOthersOnceShown) {
    FirstWindow::hold();
    FirstWindow::afterShown([] { throw std::runtime_error("no network"); });
    FirstWindow::afterShown([this] { ran.push_back("next"); });
    ::testing::internal::CaptureStderr();
    FirstWindow::shown();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, std::vector<std::string>{"next"});
    EXPECT_NE(logged.find("no network"), std::string::npos) << logged;
}

}  // namespace
}  // namespace tarvish
