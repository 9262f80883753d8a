// Listen-only: the flag file names and the held messages.
#include "sessions/Modes.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "app/Paths.hpp"

using namespace tarvish;

TEST(Modes, FlagFileAndHeldMessages) {
    // A session id cannot steer the flag file out of the run folder.
    EXPECT_EQ(Modes::listenFlag("../../etc/x y"), Paths::runDir() + "/listen-etcxy");
    Paths::ensure();
    EXPECT_FALSE(Modes::listening("abc-1"));
    test::writeFile(Modes::listenFlag("abc-1"), "");
    EXPECT_TRUE(Modes::listening("abc-1"));

    Modes::hold("abc-1", " \n\t ");
    Modes::hold("abc-1", "  run the tests\n");
    auto held = Modes::held("abc-1");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].text, "run the tests");
    EXPECT_EQ(held[0].id.rfind("listen-", 0), 0u);
    EXPECT_EQ(held[0].id.size(), 7u + 36u);
}
