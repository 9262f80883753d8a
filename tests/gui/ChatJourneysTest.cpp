// The chat over the terminal, end to end: the application binary on the virtual display with its
// own session bus and a throw-away home, the real Claude Code running in its one tab against the
// scripted Messages server, driven through the debug socket as a user would type. While Claude
// works, the window's picture shows the chat above Claude Code's working line with the input box
// still in view; a prompt typed meanwhile shows as a second bubble; once the turn is over the
// chat goes and the user's prompts show highlighted in the terminal. The Bubbles setting turned
// off and on through debug-render takes the chat away and brings it back; a reply with a fenced
// code block is drawn with the code in its box; a chat grown taller than its room keeps its newest
// bubble in view at its foot. Pictures are kept in the build's pictures folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "AppLaunch.hpp"
#include "ChatPixels.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "JourneyPeer.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

// Holds Claude Code's turn open on a Bash call that reads a named pipe (a command that waits:
// Claude Code refuses a bare `sleep`) until the test lets it go, at most 100 s. A turn held for a
// fixed time could end before a busy machine has shown what the test looks at.
class TurnGate {
public:
    TurnGate() : path_((fs::temp_directory_path() / ("tarvish-turn-" + std::to_string(::getpid()))).string()) {
        fs::remove(path_);
        ::mkfifo(path_.c_str(), 0600);
    }
    ~TurnGate() {
        release();
        fs::remove(path_);
    }
    TurnGate(const TurnGate&) = delete;
    TurnGate& operator=(const TurnGate&) = delete;
    std::string command() const { return "timeout 100 cat " + path_; }
    // Opening the pipe's other end and closing it ends the reader. Call it until the turn is
    // seen to end: before the reader has opened the pipe this does nothing.
    void release() const {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }

private:
    std::string path_;
};

class ChatJourneys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!startJourney(peer, pid, app.path, {"--permission-mode", "acceptEdits", "--allowedTools", "Bash"},
                          R"({"firstRunDone":true})"))
            return;
        ready = runUntil([] { return idleInBox(); }, 60);
    }

    static void TearDownTestSuite() { endJourney(pid, peer); }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(peer && !app.path.empty()) << "the application did not start";
        ASSERT_TRUE(ready) << "Claude Code did not start in the tab:\n" << screen();
    }

    static std::string send(const JSONValue& request) { return app.send(request); }
    static std::string screen() { return app.screen(); }
    // Claude Code waits in its input box: the box is drawn and no turn runs.
    static bool idleInBox() { return app.promptBoxShown() && screen().find("esc to interrupt") == std::string::npos; }
    // Claude Code shows its working line ("✻ Word… (3s · …)") while a turn runs.
    static bool working() {
        std::istringstream in(screen());
        for (std::string line; std::getline(in, line);)
            for (const char* glyph : {"\u00B7 ", "\u2722 ", "\u2733 ", "\u2736 ", "\u273B ", "\u273D ", "* "})
                if (line.rfind(glyph, 0) == 0 && line.find("\u2026") != std::string::npos) return true;
        return false;
    }
    static void type(const std::string& text) { app.typeLine(text); }
    // The window showing the tab, kept among the pictures; the chat's model follows the screen
    // every half second, so the picture waits a little longer than that first.
    static std::string snapshot(const std::string& name) {
        settle(0.8);
        const std::string path = picturesFolder() + "/chat-journey-" + name + ".png";
        // The answer comes after the window's next paint; a busy machine may take longer than one
        // request waits, so it is asked again.
        std::string answer;
        for (int i = 0; i < 3 && answer.empty(); ++i) answer = send(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}}));
        EXPECT_EQ(answer, R"({"ok":true})") << name;
        return path;
    }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline GPid pid = 0;
    static inline DebugSocket app;
    static inline bool ready = false;
};

// The terminal's leading band, where a prompt highlight's bar lies (scale 2).
constexpr int leftEdge = 16;
// A rule of Claude Code's input box is wider than this at scale 2.
constexpr int ruleLength = 600;

}  // namespace

TEST_F(ChatJourneys, TheChatCoversOnlyAboveTheWorkingLineAndGivesWayToHighlightsAfterTheTurn) {
    type("Wait for it [[bash sleep 12]]");
    ASSERT_TRUE(runUntil([] { return working(); }, 30)) << screen();
    ASSERT_TRUE(runUntil([] { return screen().find("sleep 12") != std::string::npos; }, 10)) << screen();
    {
        // Claude Code redraws its whole screen now and then: a picture taken in the middle of a
        // redraw is taken again.
        std::string path;
        for (int i = 0; i < 5; ++i)
            if (ChatPixels::ruleRows(Png(path = snapshot("working")), ruleLength).size() >= 2) break;
        Png picture(path);
        ASSERT_TRUE(picture.ok());
        const int bubbles = ChatPixels::count(picture, ChatPixels::userBubble);
        EXPECT_GT(bubbles, 2000) << "the prompt shows as a bubble";
        const auto rules = ChatPixels::ruleRows(picture, ruleLength);
        ASSERT_GE(rules.size(), 2u) << "the input box is in view";
        EXPECT_LT(ChatPixels::lowest(picture, ChatPixels::userBubble), rules[rules.size() - 2])
            << "the chat lies above the box";
    }

    // A second prompt while Claude works: Claude Code holds it, the chat shows it as a bubble.
    type("Then tell me it is done");
    ASSERT_TRUE(runUntil([] { return screen().find("Then tell me it is done") != std::string::npos; }, 10)) << screen();
    {
        Png picture(snapshot("queued"));
        ASSERT_TRUE(working()) << "still inside the first turn: " << screen();
        EXPECT_GT(ChatPixels::count(picture, ChatPixels::userBubble), 3500) << "two bubbles now";
    }

    // Both turns over: no chat; the prompts are highlighted in the terminal.
    ASSERT_TRUE(runUntil([] { return idleInBox() && !working(); }, 60)) << screen();
    ASSERT_TRUE(runUntil([] { return screen().find("Then tell me it is done") != std::string::npos; }, 30)) << screen();
    Png after(snapshot("after"));
    EXPECT_EQ(ChatPixels::count(after, ChatPixels::userBubble), 0) << "the chat is gone";
    EXPECT_GT(ChatPixels::count(after, ChatPixels::highlightBar, leftEdge), 40) << "the prompts are highlighted";

    // The run's transcript drawn as a still chat, plain and with two guests' answers.
    auto transcript = peer->transcriptPath();
    ASSERT_TRUE(transcript);
    for (const char* form : {"plain", "group"}) {
        const std::string png = picturesFolder() + "/chat-journey-transcript-" + form + ".png";
        std::vector<std::string> argv{std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--render-bubbles", *transcript, png};
        if (std::string(form) == "group") argv.insert(argv.end(), {"16", "group"});
        auto drawn = Shell::runArgv(argv);
        EXPECT_EQ(drawn.status, 0) << form << drawn.out << drawn.err;
        EXPECT_GT(ChatPixels::count(Png(png), ChatPixels::userBubble), 3500) << form;
    }
}

TEST_F(ChatJourneys, TheBubblesSettingTakesTheChatAwayAndBringsItBack) {
    type("Once more [[bash sleep 12]]");
    ASSERT_TRUE(runUntil([] { return working(); }, 30)) << screen();
    EXPECT_GT(ChatPixels::count(Png(snapshot("render-on")), ChatPixels::userBubble), 2000);

    const auto render = [](bool on) {
        return send(JSONValue::object({{"kind", "debug-render"}, {"view", "mainwindow"}, {"bubbles", on},
                                       {"path", picturesFolder() + "/chat-journey-render.png"}}));
    };
    EXPECT_EQ(render(false), R"({"ok":true})");
    ASSERT_TRUE(working()) << "still inside the turn: " << screen();
    {
        Png off(snapshot("render-off"));
        EXPECT_EQ(ChatPixels::count(off, ChatPixels::userBubble), 0) << "no chat";
        EXPECT_EQ(ChatPixels::count(off, ChatPixels::highlightBar, leftEdge), 0) << "no highlights";
    }
    EXPECT_EQ(render(true), R"({"ok":true})");
    ASSERT_TRUE(working()) << "still inside the turn: " << screen();
    EXPECT_GT(ChatPixels::count(Png(snapshot("render-back")), ChatPixels::userBubble), 2000) << "the chat is back";
    ASSERT_TRUE(runUntil([] { return idleInBox() && !working(); }, 60)) << screen();
}

TEST_F(ChatJourneys, AReplyWithAFencedCodeBlockShowsTheCodeInItsBox) {
    // The command keeps the turn (and so the chat) up for long enough that a loaded machine gets
    // round to reading the reply and drawing it before the turn ends.
    type("Show me the fix [[reply Here is the fix:\\n\\n```js\\nconst total = applyDiscount(price) * 1.2;\\n```\\n\\nRun the tests again.]] "
         "[[bash sleep 20]]");
    ASSERT_TRUE(runUntil([] { return working() && screen().find("sleep 20") != std::string::npos; }, 30)) << screen();
    // The reply reaches the chat with the transcript's next read, which may come after the command
    // shows on the screen, and the picture shows it only after the chat's next paint: take
    // pictures until the box and the prompt's bubble are in one. A screen read in the middle of
    // one of Claude Code's full redraws can look idle, so no read of the screen ends the wait.
    int box = 0, bubble = 0;
    runUntil([&] {
        Png picture(snapshot("code"));
        box = ChatPixels::count(picture, ChatPixels::codeBox);
        bubble = ChatPixels::count(picture, ChatPixels::userBubble);
        return box > 20000 && bubble > 2000;
    }, 40);
    EXPECT_GT(box, 20000) << "the code block's box";
    EXPECT_GT(bubble, 2000);
    ASSERT_TRUE(runUntil([] { return idleInBox() && !working(); }, 60)) << screen();
}

// A bubble's Copy reaches the X clipboard: while Claude works the pointer comes to rest on the
// prompt's bubble, a click selects it, Copy on its bar copies it, and another program (xclip)
// reads the prompt back.
// The turn stays open on a command that waits until the test lets it go, so that the chat shows
// over the terminal while the bubble is picked.
TEST_F(ChatJourneys, ABubblesCopyPutsItsTextOnTheXClipboard) {
    const std::string prompt = "Copy me from the chat";
    TurnGate gate;
    type(prompt + " [[bash " + gate.command() + "]]");
    ASSERT_TRUE(runUntil([] { return working() && screen().find("timeout 100") != std::string::npos; }, 30)) << screen();
    auto hover = [] {
        return JSONValue::parse(send(JSONValue::object({{"kind", "debug-hover"}}))).value_or(JSONValue());
    };
    // The prompt's bubble, as the chat shows it now.
    auto bubble = [&]() -> std::optional<JSONValue> {
        auto list = hover()["bubbles"];
        for (const auto& b : list && list->arrayItems() ? *list->arrayItems() : JSONValue::Array())
            if (b.stringOr("text").rfind(prompt, 0) == 0 && b.numberAt("height").value_or(0) > 0) return b;
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] { return bubble().has_value(); }, 20)) << hover().json();

    std::string window;
    ASSERT_TRUE(runUntil([&] { return !(window = appWindow(static_cast<int>(pid))).empty(); }, 10));
    ASSERT_TRUE(xdotool({"windowraise", window}));
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    // The pointer rests on the bubble until its outline shows, then clicks; a bubble that moved
    // meanwhile (the chat follows its end) is aimed at again.
    ASSERT_TRUE(runUntil([&] {
        auto b = bubble();
        if (!b) return false;
        const int x = static_cast<int>(b->numberAt("x").value_or(0) + std::min(40.0, b->numberAt("width").value_or(0) / 2));
        const int y = static_cast<int>(b->numberAt("y").value_or(0) + b->numberAt("height").value_or(0) / 2);
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y + 1)});
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        if (!runUntil([&] { auto now = bubble(); return now && now->boolAt("ghost") == true; }, 3)) return false;
        xdotool({"click", "1"});
        return runUntil([&] { auto now = bubble(); return now && now->boolAt("selected") == true; }, 3);
    }, 25)) << hover().json();

    ASSERT_TRUE(runUntil([&] {
        auto pressed = JSONValue::parse(send(JSONValue::object({{"kind", "debug-hover"}, {"press", "Copy"}})));
        return pressed && !pressed->stringAt("error");
    }, 5)) << "no Copy on the selected bubble's bar";
    EXPECT_TRUE(runUntil([&] { return xClipboard().value_or("").rfind(prompt, 0) == 0; }, 10))
        << xClipboard().value_or("(nothing on the clipboard)");
    ASSERT_TRUE(runUntil([&] { gate.release(); return idleInBox() && !working(); }, 60)) << screen();
}

// The chat keeps its end in view as it grows: a long reply fills it past its height, so the
// first prompt's bubble goes off the top; a prompt typed then is the newest bubble, drawn at the
// chat's foot above the working line with its text in it, not scrolled out of sight below.
TEST_F(ChatJourneys, TheNewestBubbleShowsAtTheFootOfAChatTallerThanItsRoom) {
    std::string lines;
    for (int i = 1; i <= 40; ++i) lines += "Line " + std::to_string(i) + " of a long answer.\\n";
    TurnGate gate;
    type("Tell me everything [[reply " + lines + "]] [[bash " + gate.command() + "]]");
    ASSERT_TRUE(runUntil([] { return working() && screen().find("timeout 100") != std::string::npos; }, 30)) << screen();
    type("One more thing");
    ASSERT_TRUE(runUntil([] { return screen().find("One more thing") != std::string::npos; }, 10)) << screen();
    // The newest bubble: blue, with its white words, above the input box's rules.
    int bubble = 0, words = 0, lowest = -1, box = 1 << 20, bottomReach = 0;
    runUntil([&] {
        Png picture(snapshot("newest"));
        const auto rules = ChatPixels::ruleRows(picture, ruleLength);
        if (rules.size() < 2) return false;  // in the middle of a redraw
        box = rules[rules.size() - 2];
        // The caption under a queued message, the rows' padding, the working line and the band
        // under it lie between the bubble and the box: far less than a sixth of the window.
        bottomReach = picture.height() / 6;
        bubble = ChatPixels::count(picture, ChatPixels::userBubble);
        lowest = ChatPixels::lowest(picture, ChatPixels::userBubble);
        words = ChatPixels::wordsInBubbles(picture);
        return bubble > 2000 && words > 100 && lowest < box && lowest > box - bottomReach;
    }, 40);
    EXPECT_GT(bubble, 2000) << "the newest bubble is in view";
    EXPECT_GT(words, 100) << "with its words";
    EXPECT_LT(lowest, box) << "above the input box";
    // The first prompt's bubble, far up, would pass the tests above in a chat showing its top.
    EXPECT_GT(lowest, box - bottomReach) << "at the chat's foot, just above the working line";
    ASSERT_TRUE(working()) << "still inside the first turn: " << screen();
    ASSERT_TRUE(runUntil([&] { gate.release(); return idleInBox() && !working(); }, 90)) << screen();
}
