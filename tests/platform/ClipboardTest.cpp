#include "platform/Clipboard.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(Clipboard, WithoutADisplayCopyingFailsWithASentence) {
    Clipboard::install({});
    auto status = Clipboard::setText("x");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "There's no clipboard to copy to.");
    std::string got;
    Clipboard::install({[&](const std::string& t) { got = t; }, nullptr});
    EXPECT_TRUE(Clipboard::setText("y").ok());
    EXPECT_EQ(got, "y");
    EXPECT_FALSE(Clipboard::setPng("p").ok());
    Clipboard::install({});
}
