#include "actions/AskPass.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

using namespace tarvish;

TEST(AskPass, ReadsSudosPromptAndTheCommandAndWritesOneLine) {
    ::setenv(AskPass::commandVariable, " make && sudo make install\n", 1);
    char arg0[] = "tarvish-askpass", arg1[] = "[sudo] password for ann: ";
    char* argv[] = {arg0, arg1, nullptr};
    auto ask = AskPass::fromProgram(2, argv);
    ::unsetenv(AskPass::commandVariable);
    EXPECT_EQ(ask.prompt, "[sudo] password for ann:");
    EXPECT_EQ(ask.command, "make && sudo make install");
    EXPECT_EQ(AskPass::fromProgram(1, argv).prompt, "Password:");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(AskPass::finish(std::string("pa ss"), fds[1]), 0);
    EXPECT_EQ(AskPass::finish(std::nullopt, fds[1]), 1);
    ::close(fds[1]);
    char buffer[32] = {};
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "pa ss\n");
}
