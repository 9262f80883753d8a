// Plain text that scrolls by skips libvterm for the lines that only pass through. The model
// must end exactly where feeding every byte ends: every cell with its attributes, the cursor,
// and every line of the scrollback ring. Each case runs the same stream, cut into reads of
// several sizes, through a model with fast-forwarding and one without, and compares them.
#include "sessions/TerminalModel.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tarvish;

namespace {

constexpr int rows = 12;
constexpr int cols = 30;

// Lines of printable ASCII with lengths around the width: short, exactly the width (the
// pending wrap), longer (wrapped), and now and then a progress line redrawn after a CR.
std::string plainLines(int count, unsigned seed, const std::string& end = "\r\n") {
    std::mt19937 random(seed);
    std::string out;
    for (int i = 0; i < count; ++i) {
        int length = std::uniform_int_distribution<int>(0, 3)(random) == 0
                         ? cols * std::uniform_int_distribution<int>(1, 3)(random)
                         : std::uniform_int_distribution<int>(0, cols * 2 + 5)(random);
        std::string line;
        for (int k = 0; k < length; ++k) line += static_cast<char>('!' + (i * 7 + k) % 90);
        if (i % 17 == 5) line = "50% done\r" + line;
        out += line + end;
    }
    return out;
}

struct Case {
    const char* name;
    std::string stream;
    bool fastForwards;  // whether the fast path must have been taken
    size_t scrollback = 200;
};

std::vector<Case> cases() {
    const std::string many = plainLines(900, 1);
    return {
        {"plain lines from the top of an empty screen", many, true},
        {"after a prompt in the middle of the screen", "\r\n\r\nuser@host:~$ cat log\r\n" + many, true},
        {"a red background set before the text", "\x1b[41m" + many + "\x1b[0mend", true},
        {"coloured line every so often", plainLines(300, 2) + "\x1b[32mgreen\x1b[0m\r\n" + plainLines(400, 3), true},
        {"a ring that overflows", many, true, 50},
        {"no ring at all", many, true, 0},
        {"bare line feeds", plainLines(600, 4, "\n"), false},
        {"a scroll region", "\x1b[3;10r\x1b[10;1H" + many, false},
        {"the alternate screen", "\x1b[?1049h" + many + "\x1b[?1049l", false},
        {"line drawing characters shifted in", "\x1b(0" + many, false},
        {"line drawing characters saved and restored", "\x1b(0\x1b" "7\x1b(B\x1b" "8" + many, false},
        {"autowrap off", "\x1b[?7l" + many, false},
        {"insert mode", "\x1b[4h" + many, false},
        {"back to plain after a reset", "\x1b(0\x1b[?7l\x1b" "c" + many, true},
        {"inside an unfinished sequence", "\x1b]0;" + many + "\x07", false},
    };
}

void compare(const TerminalModel& fast, const TerminalModel& slow) {
    ASSERT_EQ(fast.scrollbackLines(), slow.scrollbackLines());
    for (int back = 0; back <= static_cast<int>(slow.scrollbackLines()); back += rows / 2)
        ASSERT_EQ(fast.visibleRows(back), slow.visibleRows(back)) << "scrolled back " << back;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            TerminalCell a = fast.cell(r, c), b = slow.cell(r, c);
            ASSERT_EQ(a.text, b.text) << r << "," << c;
            ASSERT_EQ(a.width, b.width) << r << "," << c;
            ASSERT_TRUE(a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
                        a.reverse == b.reverse && a.strike == b.strike && a.dim == b.dim)
                << r << "," << c;
            ASSERT_EQ(a.foreground, b.foreground) << r << "," << c;
            ASSERT_EQ(a.background, b.background) << r << "," << c;
        }
    }
    EXPECT_EQ(fast.cursor().row, slow.cursor().row);
    EXPECT_EQ(fast.cursor().col, slow.cursor().col);
    EXPECT_EQ(fast.cursor().visible, slow.cursor().visible);
}

}  // namespace

TEST(TerminalModelFastForward, EndsExactlyWhereFeedingEveryByteEnds) {
    for (const auto& c : cases()) {
        for (size_t read : {size_t{0}, size_t{4095}, size_t{65536}, size_t{5000}}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + (read ? std::to_string(read) : "all"));
            TerminalModel fast(rows, cols, c.scrollback), slow(rows, cols, c.scrollback);
            slow.setFastForward(false);
            std::string_view bytes(c.stream);
            for (size_t at = 0; at < bytes.size(); at += read ? read : bytes.size()) {
                fast.write(bytes.substr(at, read ? read : bytes.size()));
                slow.write(bytes.substr(at, read ? read : bytes.size()));
            }
            compare(fast, slow);
            EXPECT_EQ(slow.linesFastForwarded(), 0u);
            if (c.fastForwards && read != 4095 && read != 5000) {
                EXPECT_GT(fast.linesFastForwarded(), 0u);
            } else if (!c.fastForwards) {
                EXPECT_EQ(fast.linesFastForwarded(), 0u);
            }
        }
    }
}

// After a fast-forward the model goes on as usual: a resize, more text, a clear.
TEST(TerminalModelFastForward, GoesOnAsUsualAfterwards) {
    TerminalModel fast(rows, cols), slow(rows, cols);
    slow.setFastForward(false);
    std::string first = plainLines(500, 9);
    for (auto* m : {&fast, &slow}) {
        m->write(first);
        m->resize(rows + 3, cols);
        m->write("\x1b[2J\x1b[Hcleared\r\n" + plainLines(300, 10));
        m->resize(rows - 2, cols + 5);
        m->write(plainLines(200, 11));
    }
    EXPECT_GT(fast.linesFastForwarded(), 0u);
    compare(fast, slow);
}
