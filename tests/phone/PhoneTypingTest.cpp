// A message typed on the phone reaches Claude Code as text, never as keys, and is submitted once.
#include <gtest/gtest.h>

#include "PhoneWorld.hpp"
#include "phone/PhoneMessages.hpp"

using namespace tarvish;
using namespace tarvish::test;

using PhoneTypingTest = PhoneWorldTest;

TEST_F(PhoneTypingTest, PastedThenSubmitted) {
    // Bracketed text goes between ESC[200~ and ESC[201~ with its line breaks kept. Otherwise each
    // break becomes one space, CRLF included. ESC and BEL are dropped from the text, so an
    // ESC[201~ typed inside it can't end the paste early.
    struct Row {
        const char* name;
        bool bracketed;
        std::string text;
        std::string written;
    } rows[] = {
        {"bracketed keeps the line break", true, "two\nlines", "\x1b[200~two\nlines\x1b[201~\r"},
        {"without bracketed paste the lines are joined", false, "two\nlines", "two lines\r"},
        {"CR and CRLF are line breaks, not Enter", false, "a\rb\r\nc", "a b c\r"},
        {"no escape gets through", true, "x\x1b[201~\x1b[2Jy\x07", "\x1b[200~x[201~[2Jy\x1b[201~\r"},
    };
    auto messages = phoneMessages(contextOf());
    ProjectDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto tab = open(dir.path());
        auto& terminal = terminalOf(*tab);
        terminal.bracketed = row.bracketed;
        // Clearing after the tab is opened leaves only the bytes typeMessage writes.
        terminal.sent.clear();
        int typed = 0;
        messages->typeMessage(tab->id, row.text, [&] { ++typed; });
        // By now the callback has run, so it reports the paste and not the Enter, which follows
        // later.
        MainQueue::advance(0.05);
        EXPECT_EQ(typed, 1);
        EXPECT_EQ(terminal.sent.find('\r'), std::string::npos) << "the Enter waits for the paste";
        MainQueue::advance(1);
        EXPECT_EQ(terminal.sent, row.written);
        close(*tab);
    }
    EXPECT_EQ(messages->projectOf("no-such-tab"), std::nullopt);
}
