#include "actions/views/AskPassWindow.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "../../gui/GuiSupport.hpp"

using namespace tarvish;

TEST(AskPassWindow, AnswersOnceWithThePasswordOrNothing) {
    test::ensureGtk();
    AskPass ask{"[sudo] password for ann:", "make && sudo make install"};
    std::vector<std::optional<std::string>> answers;

    AskPassWindow given(ask);
    given.answered.connect([&](auto a) { answers.push_back(a); });
    given.present();
    given.field().set_text("s3cret pass");
    g_signal_emit_by_name(given.okButton().gobj(), "clicked");
    g_signal_emit_by_name(given.cancelButton().gobj(), "clicked");  // a second answer is never given
    EXPECT_EQ(std::string(given.field().get_text()), "") << "the password does not stay in the window";

    AskPassWindow cancelled(ask);
    cancelled.answered.connect([&](auto a) { answers.push_back(a); });
    cancelled.present();
    cancelled.field().set_text("typed then cancelled");
    cancelled.close();
    test::settle(0.1);

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "s3cret pass");
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(given.get_title(), "Administrator password");
}

// The whole program as sudo runs it: it asks on the display and, when the window is closed
// without an answer, exits 1 with nothing written.
TEST(AskPassProgram, ClosedWithoutAnAnswerWritesNothing) {
    std::string program = std::string(TARVISH_BUILD_DIR) + "/tarvish-askpass";
    ASSERT_EQ(::access(program.c_str(), X_OK), 0);
    // No display for it: it says so on its error output and gives no password.
    std::string line = "DISPLAY= WAYLAND_DISPLAY= " + program + " 'Password:' 2>/dev/null";
    FILE* out = ::popen(line.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[64];
    size_t n = std::fread(buffer, 1, sizeof buffer, out);
    int status = ::pclose(out);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(WEXITSTATUS(status), AskPass::cancelledStatus);
}
