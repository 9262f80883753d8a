// The offer countdown on the virtual clock: once a second, paused while the pointer is over its
// bar (only its own scope counts), done exactly once.
#include "bar/Countdown.hpp"

#include <gtest/gtest.h>

#include "bar/HoverNotice.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

TEST(Countdown, CountsDownPausesOnHoverAndEndsOnce) {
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
        Countdown gone(2, "s1", [&] { ++done; });
    }
    MainQueue::advance(5);
    EXPECT_EQ(done, 1) << "a countdown that went away never ends";
    MainQueue::useRealClock();
}
