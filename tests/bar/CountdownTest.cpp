// The offer countdown on the virtual clock: once a second, paused while the pointer is over its
// bar (only its own scope counts), done exactly once.
#include "bar/Countdown.hpp"

#include <gtest/gtest.h>

#include "bar/HoverNotice.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

// Traces one 15-second countdown through a pause: 3 seconds leave 12, 2 more leave 10, 30 under
// the pointer change nothing, and the last 10 reach 0.
TEST(Countdown, CountsDownPausesOnHoverAndEndsOnce) {
    // Switched on before a Countdown exists, so that advance alone moves its time; the real clock
    // is put back at the end for later tests in the same process.
    MainQueue::useVirtualClock();
    int done = 0;
    {
        Countdown c(15, "s1", [&] { ++done; });
        EXPECT_EQ(c.text(), "Goes away in 15 seconds");
        MainQueue::advance(3);
        EXPECT_EQ(c.secondsLeft.get(), 12);
        HoverNotice::post(true, "other-session");
        MainQueue::advance(2);
        EXPECT_EQ(c.secondsLeft.get(), 10) << "another bar's pointer does not pause it";
        HoverNotice::post(true, "s1");
        MainQueue::advance(30);
        EXPECT_EQ(c.secondsLeft.get(), 10) << "paused while the pointer is over the bar";
        HoverNotice::post(false, "s1");
        MainQueue::advance(10);
        EXPECT_EQ(c.secondsLeft.get(), 0);
        EXPECT_EQ(done, 1);
        MainQueue::advance(5);
        EXPECT_EQ(done, 1);
    }
    {
        // Destroyed at the closing brace with both seconds left. The 5 seconds that follow run
        // past its end, so done staying at 1 shows that destruction cancels the callback.
        Countdown gone(2, "s1", [&] { ++done; });
    }
    MainQueue::advance(5);
    EXPECT_EQ(done, 1) << "a countdown that went away never ends";
    MainQueue::useRealClock();
}

TEST(Countdown, ShowsTheBareNumberAndEndsAfterItsSeconds) {
    MainQueue::useVirtualClock();
    struct Row {
        int seconds;
        std::vector<std::string> shown;  // at the start and after each second before the end
        double endsAfter;
    };
    // Zero seconds is the edge case: it shows "0" and still takes one second to end, just as a
    // countdown of 1 does.
    for (const auto& row : std::vector<Row>{{3, {"3", "2", "1"}, 3}, {1, {"1"}, 1}, {0, {"0"}, 1}}) {
        int done = 0;
        Countdown c(row.seconds, "s", [&] { ++done; });
        std::vector<std::string> shown{c.number()};
        // Stops one second short of the end: a row of 3 advances twice and collects 3, 2, 1, while
        // rows of 1 and 0 never enter the loop.
        for (int t = 1; t < row.endsAfter; ++t) {
            MainQueue::advance(1);
            shown.push_back(c.number());
        }
        EXPECT_EQ(shown, row.shown) << row.seconds;
        EXPECT_EQ(done, 0) << row.seconds;
        // Comes to 0.999 for each row, so a row of 3 stands at 2.999; the 0.002 below then carries
        // it to 3.001, just over the end.
        MainQueue::advance(row.endsAfter - (row.endsAfter - 1) - 0.001);
        EXPECT_EQ(done, 0) << row.seconds << " not a moment early";
        MainQueue::advance(0.002);
        EXPECT_EQ(done, 1) << row.seconds;
        MainQueue::advance(5);
        EXPECT_EQ(done, 1) << row.seconds;
    }
    MainQueue::useRealClock();
}
