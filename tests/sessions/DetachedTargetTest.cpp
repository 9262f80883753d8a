// Typing into Claude Code's tmux pane and finding panes, against private tmux servers: the
// pane runs `tee`, so each line submitted to it lands in a file exactly as the program got it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/TmuxServer.hpp"
#include "../support/TraceCount.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish::test {
namespace {

// Gives each test its own server and a target found through the pane's terminal. Results can be
// checked from two sides: the answers that type collects say what the caller is told, and received
// shows what the pane's program really got.
class DetachedTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests wait for separate tmux processes, so time has to pass for real. A failed
        // assertion in here keeps the test body from running, so the bodies use target without
        // checking it.
        MainQueue::useRealClock();
        std::filesystem::create_directories(Paths::tarvishDir());  // the trace log's folder
        ASSERT_TRUE(server.ok()) << "tmux did not start";
        tty = server.pane("#{pane_tty}");
        ASSERT_EQ(tty.rfind("/dev/pts/", 0), 0u) << tty;
        target = DetachedTarget::find("tmux", tty);
        ASSERT_TRUE(target);
        // Typing goes by this field: the tests that put a malformed device here get a refusal even
        // with the right server and socket.
        target->tty = tty;
    }

    // Types the lines one right after the other and waits for all their answers.
    std::vector<std::optional<std::string>> type(const std::vector<std::string>& lines, DetachedTarget& into) {
        // An empty answer means the line was typed, a string is the reason it wasn't. Lines are
        // handed over without waiting for earlier answers, which puts their order to the test.
        // After 30 seconds the wait ends with whatever has come, so callers check the count first.
        std::vector<std::optional<std::string>> answers;
        for (const auto& line : lines)
            into.typeLine(line, [&answers](const std::optional<std::string>& why) { answers.push_back(why); });
        MainQueue::runUntil([&] { return answers.size() == lines.size(); }, 30);
        return answers;
    }
    std::string received() { return readFile(out.path() + "/got"); }

    // Has to be declared before the server, whose command line uses its path. Members are
    // destroyed in reverse, so the server also goes before the folder its pane writes to.
    TempDir out;
    TmuxServer server{"typing", {"tee", "-a", out.path() + "/got"}};
    std::string tty;
    std::shared_ptr<DetachedTarget> target;
};

// A line break of any style becomes one space, so CR LF gives one and not two. Other control
// characters are dropped, tab included, and the harmless rest of an escape sequence stays as text.
// The two-byte controls C2 85 and C2 9B go too, while C2 A0, just past their range, is kept. An
// invalid byte becomes the replacement character.
TEST(DetachedTargetText, ControlCharactersNeverReachThePane) {
    struct Case {
        const char* in;
        const char* typed;
    };
    // The literal with 9B is split in two because a hex escape takes in every hex digit that
    // follows, and would swallow the "31" as well.
    const Case cases[] = {
        {"plain", "plain"},
        {"two\nlines", "two lines"},
        {"dos\r\nbreak", "dos break"},
        {"cr\ronly", "cr only"},
        {"esc\x1b[31mred", "esc[31mred"},
        {"bell\x07tab\t", "belltab"},
        {"del\x7f", "del"},
        {"c1\xc2\x9b" "31m", "c131m"},
        {"nel\xc2\x85.", "nel."},
        {"keep \xc2\xa0 nbsp", "keep \xc2\xa0 nbsp"},
        {"\xf0\x9f\x98\x80 emoji", "\xf0\x9f\x98\x80 emoji"},
        {"bad\xff", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(DetachedTarget::typable(c.in), c.typed) << c.in;
}

// The whole string has to be /dev/pts/ and a number. A quote or line break after the number is
// refused, and so is a path that only starts in that folder.
TEST(DetachedTargetText, OnlyPseudoTerminalsAreTypedInto) {
    struct Case {
        const char* tty;
        bool typable;
    };
    const Case cases[] = {
        {"/dev/pts/3", true},     {"/dev/pts/12", true},     {"/dev/pts/3\"", false}, {"pts/3", false},
        {"/dev/tty1;x", false},   {"/dev/tty1", false},      {"/dev/pts/", false},    {"/dev/pts/3\n", false},
        {"/dev/pts/../tty1", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DetachedTarget::typableTty(c.tty), c.typable) << c.tty;
}

// Covers sequences of different shapes: colours, links ended by a bell or by ESC and a backslash,
// a character set choice and a two-character escape. Of a link the visible text stays and the
// address goes.
TEST(DetachedTargetText, EscapesComeOffTheCapturedScreen) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\x1b[1;31mred\x1b[0m", "red"},
        {"\x1b]8;;https://x\x07link\x1b]8;;\x1b\\", "link"},
        {"a\x1b(Bb", "ab"},
        {"a\x1b" "7b", "ab"},
        {"\x1b[38;2;1;2;3mrgb", "rgb"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tmux::withoutEscapes(c.in), c.out) << c.in;
}

TEST_F(DetachedTargetTest, LinesArriveLiterallyInOrderAndEachIsTraced) {
    // Most of these would change if some step read them as more than text: tmux takes C-c as a key
    // name, a final semicolon as a command separator and a leading dash as an option, and a shell
    // would run the substitutions.
    const std::vector<std::string> lines = {
        R"(say "hi" to \ the "world")", "C-c", "$(touch pwned) `id`", "-starts with a dash", "ends with;;",
        "two\nlines", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "last one"};
    auto answers = type(lines, *target);
    ASSERT_EQ(answers.size(), lines.size());
    for (const auto& a : answers) EXPECT_FALSE(a) << *a;
    // The answers don't prove that tee has written its file yet, so this waits for the last line
    // before the whole content is compared.
    EXPECT_TRUE(MainQueue::runUntil([&] { return received().find("last one\n") != std::string::npos; }, 10)) << received();
    EXPECT_EQ(received(),
              "say \"hi\" to \\ the \"world\"\nC-c\n$(touch pwned) `id`\n-starts with a dash\nends with;;\ntwo lines\n"
              "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\nlast one\n");
    EXPECT_EQ(traceCount("typed to claude tty=" + tty + " chars=1 ok"), 1) << "a thumb with its skin tone is one";
    EXPECT_EQ(traceCount("typed to claude tty=" + tty + " chars=3 ok"), 1) << "C-c";
    // Stopping at "chars=" matches any length and outcome, so this total rules out a line traced
    // twice or an extra failure.
    EXPECT_EQ(traceCount("typed to claude tty=" + tty + " chars="), static_cast<int>(lines.size()));
}

// tmux refuses one command longer than 16 KB: a long prompt goes in pieces, cut between
// characters, and arrives whole with one Enter after it. The pane's program reads without the
// terminal's line editing, whose line holds only 4 KB.
TEST_F(DetachedTargetTest, ALongLineArrivesWhole) {
    TempDir folder;
    TmuxServer raw{"long", {"sh", "-c", "stty -icanon; exec tee -a " + folder.path() + "/got"}};
    ASSERT_TRUE(raw.ok());
    const std::string rawTty = raw.pane("#{pane_tty}");
    auto into = DetachedTarget::find("tmux", rawTty);
    ASSERT_TRUE(into);
    into->tty = rawTty;
    // Semicolons, two- and four-byte characters land on every side of the cuts.
    const std::vector<std::string> cycle = {"a", ";", "\xc3\xa9", "\xf0\x9f\x98\x80", " ", "b", ";", ";"};
    std::string line;
    // One cycle is 8 characters in 12 bytes, so 20,400 characters make 2,550 cycles and 30,600
    // bytes, too much for a single command.
    for (size_t i = 0; i < 20'400; ++i) line += cycle[i % cycle.size()];
    ASSERT_GT(line.size(), 16'384u);
    auto answers = type({line}, *into);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]) << *answers[0];
    const std::string got = folder.path() + "/got";
    EXPECT_TRUE(MainQueue::runUntil([&] { return readFile(got).size() >= line.size() + 1; }, 30));
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than both long
    // texts. The extra byte is the line break from Enter.
    EXPECT_TRUE(readFile(got) == line + "\n") << "got " << readFile(got).size() << " bytes of " << line.size() + 1;
    // The count is in characters, not the 30,600 bytes, and the pieces together leave one trace
    // line.
    EXPECT_EQ(traceCount("typed to claude tty=" + rawTty + " chars=20400 ok"), 1);
}

TEST_F(DetachedTargetTest, ABadTerminalDeviceOrProgramTypesAndTracesNothing) {
    const int before = traceCount("typed to claude");
    for (const std::string& bad : {"/dev/pts/3\"", "pts/3", "/dev/tty1;x"}) {
        // The process and socket are those of the running server, so the device name is the only
        // thing that can cause the refusal.
        auto other = std::make_shared<DetachedTarget>("tmux", server.pid(), server.socket());
        other->tty = bad;
        auto answers = type({"never"}, *other);
        ASSERT_EQ(answers.size(), 1u) << bad;
        EXPECT_EQ(answers[0], std::optional<std::string>(DetachedTarget::typingFailed)) << bad;
    }
    // The reverse case: the device is valid but the program isn't tmux, which gives a different
    // reason.
    auto kitty = std::make_shared<DetachedTarget>("kitty", 1);
    kitty->tty = tty;
    auto answers = type({"never"}, *kitty);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<std::string>(DetachedTarget::onlyTmux));
    EXPECT_EQ(type({"  \n "}, *target), std::vector<std::optional<std::string>>{std::nullopt}) << "a blank line is no prompt";
    EXPECT_EQ(traceCount("typed to claude"), before);
    // The condition never holds, so this simply lets 0.3 seconds pass. Text that did slip through
    // gets time to reach the file before its absence is checked.
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(received().find("never"), std::string::npos);
}

// The target was found while the server ran, so it still holds the old process and socket. Unlike
// a malformed device, this attempt gets as far as the trace, marked as failed.
TEST_F(DetachedTargetTest, AGoneServerIsReportedToTheCaller) {
    server.stop();
    auto answers = type({"after the end"}, *target);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<std::string>(DetachedTarget::typingFailed));
    EXPECT_EQ(traceCount("typed to claude tty=" + tty + " chars=13 FAILED"), 1);
}

TEST_F(DetachedTargetTest, PanesAreFoundByTerminalAndByTheClientInFront) {
    EXPECT_EQ(target->pid, server.pid());
    EXPECT_EQ(target->socket, server.socket());
    const std::string id = server.pane("#{pane_id}");
    // Cleared first, so that the true value read below can only come from the successful lookup in
    // between.
    Defaults::shared().set("terminalControlOK", JSONValue(false));
    EXPECT_EQ(DetachedTarget::terminalWindow(tty), Tmux::paneNumber(id));
    EXPECT_TRUE(Defaults::shared().getBool("terminalControlOK"));
    EXPECT_EQ(DetachedTarget::terminalWindow("/dev/pts/999999"), std::nullopt);
    EXPECT_EQ(target->pane(), Tmux::paneNumber(id));
    EXPECT_TRUE(target->paneExists(*Tmux::paneNumber(id)));
    EXPECT_FALSE(target->paneExists(*Tmux::paneNumber(id) + 100));
    EXPECT_FALSE(DetachedTarget::find("tmux", "/dev/pts/999999")) << "no server has that pane";
    EXPECT_FALSE(DetachedTarget::isFullScreen(server.pid()));

    // No client: no front pane. A client attached on a terminal of the test's: its active pane.
    EXPECT_EQ(DetachedTarget::frontWindow(server.pid()), std::nullopt);
    // The new pane becomes the active one, so the client attached below should report it and not
    // the pane the fixture started with.
    ASSERT_EQ(server.tmux({"split-window", "-t", "main", "--", "sleep", "600"}).status, 0);
    const std::string second = server.pane("#{pane_id}");
    ASSERT_NE(second, id);
    // The client is itself a pane of a second server, which gives it a terminal to attach from.
    // TMUX is removed from its environment because tmux refuses to attach from inside another
    // session while that is set.
    TmuxServer client("client", {"env", "-u", "TMUX", "tmux", "-S", server.socket(), "attach", "-t", "main"});
    ASSERT_TRUE(client.ok());
    EXPECT_TRUE(MainQueue::runUntil([&] { return DetachedTarget::frontWindow(server.pid()) == Tmux::paneNumber(second); }, 10));
    // Going back to the older pane shows that the front pane follows the selection and not the
    // order of creation.
    ASSERT_EQ(server.tmux({"select-pane", "-t", id}).status, 0);
    EXPECT_TRUE(MainQueue::runUntil([&] { return DetachedTarget::frontWindow(server.pid()) == Tmux::paneNumber(id); }, 10));
}

TEST_F(DetachedTargetTest, ACommandOpensInANewWindowOfThePanesSession) {
    // The space and the apostrophe would break a folder name that was put into a shell command
    // without proper quoting.
    const std::string folder = out.path() + "/it's here";
    std::filesystem::create_directories(folder);
    // Both output files have relative names, so finding them in the folder shows that the command
    // was started there.
    EXPECT_TRUE(target->openCommand("pwd > where; echo \"$0\" > shell", folder));
    EXPECT_TRUE(MainQueue::runUntil([&] { return !readFile(folder + "/where").empty(); }, 10));
    EXPECT_EQ(readFile(folder + "/where"), folder + "\n");
    const std::string windows = server.tmux({"list-windows", "-t", "main", "-F", "#{window_id}"}).out;
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 2) << windows;
    EXPECT_FALSE(target->openCommand("true", out.path() + "/missing"));
    // The two entries are the folder made above and the file tee creates as soon as it starts,
    // even though nothing was typed.
    const size_t entries = std::distance(std::filesystem::directory_iterator(out.path()), {});
    EXPECT_EQ(entries, 2u) << "no file written beside the folder and the received lines";
}

}  // namespace
}  // namespace tarvish::test
