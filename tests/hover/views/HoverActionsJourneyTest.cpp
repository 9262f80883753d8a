// The select overlay's actions end to end, each checked where the user meets its effect: the
// application binary on the virtual display over the real Claude Code, the pointer resting on
// Claude's reply and a real click locking it, the buttons pressed over the debug socket. The
// bar's Close drops the selection; Share's popover copies to the X clipboard (read by xclip),
// saves through the desktop's save dialog (answered as a person types a path) and hands a
// mailto: address to the desktop's mail program; Open hands the link to the browser (both
// programs are stand-ins that record how they were started); Create Button opens the new-button
// sheet holding the text. With Claude Haiku in the chat, Share with it sends the text along with
// the guest's next prompt (a text holding a token it refuses), and the answer card of a question
// asked of it copies and shares its answer, sends it on to Claude with the user's next message
// and closes.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../support/DesktopRecorder.hpp"
#include "LockedReply.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

const std::string address = "https://example.test/tax-order";

class HoverActionsJourney : public LockedReply {
protected:
    // Everything up to the locked reply, Claude's reply ending with the link; the desktop's
    // browser and mail program are stand-ins.
    void start() {
        startAndLock(false, "claude", {}, [&](ClaudeCodePeer& p) {
            desktop = std::make_unique<DesktopRecorder>(p.home() + "/.local/share", p.home() + "/.config");
            writeFile(p.project() + "/notes/tax.md", "# Tax\n");
            writeFile(p.project() + "/scripts/deploy.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../ran\"\n");
            std::filesystem::permissions(p.project() + "/scripts/deploy.sh", std::filesystem::perms::owner_all);
        }, reply + " See " + address);
    }

    // Whether the session bus can start a file manager (one installed on this machine), which
    // then shows a file without any program the test stands in for.
    static bool fileManagerOnTheBus() {
        for (const char* dir : {"/usr/share/dbus-1/services", "/usr/local/share/dbus-1/services"})
            if (std::filesystem::exists(std::string(dir) + "/org.freedesktop.FileManager1.service")) return true;
        return false;
    }

    // Share (the bar's, or the card's when no selection is locked), then the popover's `choice`.
    void share(const char* choice) {
        ASSERT_TRUE(pressWhenShown("Share")) << hover().json();
        ASSERT_TRUE(runUntil([&] {
            auto h = hover();
            return h["locked"]->isNull() && h["popover"] && !h["popover"]->isNull();
        }, 30)) << "the sharing popover: " << hover().json();
        ASSERT_TRUE(pressWhenShown(choice)) << hover().json();
        EXPECT_TRUE(runUntil([&] { return hover()["popover"]->isNull(); }, 30)) << "the popover closes";
    }

    // The visible windows as the debug command tells them.
    JSONValue::Array windows() const {
        auto list = JSONValue::parse(send(JSONValue::object({{"kind", "debug-windows"}})));
        return list && list->arrayItems() ? *list->arrayItems() : JSONValue::Array();
    }
    // The keyboard's widget in the window of this title (null when there is none).
    JSONValue focusIn(const std::string& title) const {
        for (const auto& w : windows())
            if (w.stringOr("title") == title && w["focus"]) return *w["focus"];
        return JSONValue();
    }

    // The save dialog, answered as a person does: the suggested name replaced by a whole path
    // typed into its name field, then Return.
    void answerSaveDialog(const std::string& path) {
        const std::string title = "Save as file";
        ASSERT_TRUE(runUntil([&] { return focusIn(title).stringOr("text") == "selection.txt"; }, 30))
            << "the save dialog with its suggested name: " << JSONValue(windows()).json();
        std::optional<ShownWindow> dialog;
        ASSERT_TRUE(runUntil([&] { return (dialog = shownWindow("^" + title + "$")).has_value(); }, 30));
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", dialog->id}));
        ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "30", path}));
        ASSERT_TRUE(runUntil([&] { return focusIn(title).stringOr("text") == path; }, 30)) << focusIn(title).json();
        ASSERT_TRUE(xdotool({"key", "Return"}));
        EXPECT_TRUE(runUntil([&] {
            for (const auto& w : windows())
                if (w.stringOr("title") == title) return false;
            return true;
        }, 30)) << "the save dialog closes";
    }

    // The body of the last mail handed to the mail program, decoded ("" before there is one).
    std::string mailed() const {
        std::string body;
        for (const auto& line : desktop->lines()) {
            const std::string head = "mail mailto:?body=";
            if (line.rfind(head, 0) != 0) continue;
            char* text = g_uri_unescape_string(line.substr(head.size()).c_str(), nullptr);
            body = text ? text : "";
            g_free(text);
        }
        return body;
    }

    // Puts a text on the clipboard from another program, so that a copy is seen arriving.
    // (xclip stays behind to serve it: its output goes nowhere, or the run would wait for it.)
    static void clipboardHolds(const std::string& text) {
        ASSERT_EQ(Shell::runArgv({"sh", "-c", "printf %s \"$1\" | xclip -selection clipboard >/dev/null 2>&1", "sh", text}).status, 0);
        ASSERT_TRUE(runUntil([&] { return xClipboard() == text; }, 30));
    }

    std::unique_ptr<DesktopRecorder> desktop;
};

}  // namespace

// The bar of a locked reply: Close, the three ways of Share's popover, Open on a link and Create
// Button, each from a fresh lock.
TEST_F(HoverActionsJourney, TheBarsActionsReachTheClipboardAFileTheMailProgramTheBrowserAndTheButtonSheet) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ASSERT_NO_FATAL_FAILURE(start());

    // Close: the selection and its bar go; the text stays where it was.
    ASSERT_TRUE(pressWhenShown("Close")) << hover().json();
    EXPECT_TRUE(runUntil([&] { return hover()["locked"]->isNull() && hover()["bar"]->isNull(); }, 30)) << hover().json();

    // Share → Copy, Save as file…, Email…: each delivers the cleaned reply, the link included.
    const std::string saved = peer().home() + "/saved selection.txt";
    struct Way {
        const char* choice;
        std::function<void()> answer;          // what the user does after choosing
        std::function<std::string()> arrived;  // where the text arrives
    };
    const Way ways[] = {
        {"Copy", {}, [] { return xClipboard().value_or(""); }},
        {"Save as file\u2026", [&] { answerSaveDialog(saved); }, [&] { return readFile(saved); }},
        {"Email\u2026", {}, [&] { return mailed(); }},
    };
    ASSERT_NO_FATAL_FAILURE(clipboardHolds("before"));
    int nudge = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.choice);
        ASSERT_NO_FATAL_FAILURE(lockReply(nudge = 3 - nudge));
        ASSERT_NO_FATAL_FAILURE(share(way.choice));
        if (way.answer) ASSERT_NO_FATAL_FAILURE(way.answer());
        ASSERT_TRUE(runUntil([&] { return way.arrived().find(reply) != std::string::npos; }, 30)) << way.arrived();
        const std::string text = way.arrived();
        EXPECT_NE(text.find(address), std::string::npos) << text;
        EXPECT_EQ(text.find("\u25cf"), std::string::npos) << "the reply's marker is cleaned away: " << text;
        EXPECT_EQ(text.find("\u23fa"), std::string::npos) << text;
    }

    // Open: a link goes to the browser, a file to the program for its type; a script is never
    // started, only shown in its folder (by the desktop's file manager where one answers on the
    // bus, else by opening the folder).
    const std::string project = peer().project();
    const int turns = peer().finishedTurns();
    DebugSocket{socket}.typeLine("Where are the notes? [[say The notes are in notes/tax.md, the fix in scripts/deploy.sh today.]]");
    ASSERT_TRUE(runUntil([&] { return peer().finishedTurns() > turns; }, 60)) << "Claude did not answer";
    struct Target {
        std::string words;        // what the pointer rests on
        const char* kind;         // the block it makes
        std::string program;      // the stand-in program started
        std::string opened;       // what it was given
    };
    std::vector<Target> targets = {
        {address, "url", "browser", address},
        {"notes/tax.md", "path", "viewer", project + "/notes/tax.md"},
    };
    if (!fileManagerOnTheBus()) targets.push_back({"scripts/deploy.sh", "path", "files", project + "/scripts"});
    for (const auto& target : targets) {
        SCOPED_TRACE(target.words);
        ASSERT_NO_FATAL_FAILURE(lockOn(target.words, 2.5, nudge = 3 - nudge, target.kind));
        EXPECT_EQ(hover()["locked"]->stringOr("text"), target.words);
        ASSERT_TRUE(pressWhenShown("Open")) << hover().json();
        ASSERT_TRUE(runUntil([&] {
            for (const auto& line : desktop->lines())
                if (line.rfind(target.program + " ", 0) == 0 && line.size() >= target.opened.size() &&
                    line.compare(line.size() - target.opened.size(), target.opened.size(), target.opened) == 0)
                    return true;
            return false;
        }, 30)) << readFile(peer().home() + "/.local/share/launches.log");
        EXPECT_TRUE(runUntil([&] { return hover()["locked"]->isNull(); }, 30)) << hover().json();
    }
    for (const auto& line : desktop->lines()) EXPECT_EQ(line.find("deploy.sh"), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(project + "/ran")) << "the script ran";

    // Create Button: the new-button sheet opens with the reply as the button's description, the
    // selection gone; Cancel closes it.
    ASSERT_NO_FATAL_FAILURE(lockReply(nudge = 3 - nudge));
    ASSERT_TRUE(pressWhenShown("Create Button")) << hover().json();
    auto sheetText = [&] { return focusIn("New button").stringOr("text"); };
    ASSERT_TRUE(runUntil([&] { return sheetText().find(reply) != std::string::npos; }, 30)) << JSONValue(windows()).json();
    EXPECT_EQ(sheetText().find("\u25cf"), std::string::npos) << sheetText();
    EXPECT_EQ(bar().stringOr("mode").rfind("action:", 0), 0u) << bar().json();
    // The selection goes on the turn after the sheet opens.
    EXPECT_TRUE(runUntil([&] { return hover()["locked"]->isNull(); }, 30)) << hover().json();
    ASSERT_EQ(DebugSocket{socket}.click("Cancel"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return sheetText().empty() && bar().stringOr("mode") == "idle"; }, 30)) << bar().json();
}

// With Claude Haiku in the chat: Share with it sends the reply along with its next prompt, and
// refuses a reply that holds a token. The
// answer card of a question asked of it copies the answer, shares it (the popover's Copy), sends
// it on to Claude with the user's next message, and Close takes it away.
TEST_F(HoverActionsJourney, AGuestGetsTheSharedTextAndItsAnswerCardSharesSendsAndCloses) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ASSERT_NO_FATAL_FAILURE(startAndLock(false, "claude"));
    ASSERT_TRUE(pressWhenShown("Close")) << hover().json();
    ASSERT_TRUE(runUntil([&] { return hover()["locked"]->isNull(); }, 30)) << hover().json();
    const std::string haiku = "claude-haiku-5-5";
    auto guestPrompts = [&](const std::string& part) {
        std::vector<std::string> out;
        for (const auto& r : peer().requests())
            if (auto body = r["body"]; body && body->stringOr("model") == haiku && r.json().find(part) != std::string::npos)
                out.push_back(r.json());
        return out;
    };

    // Add to chat → Claude Haiku 5.5 (no key needed); its welcome is the first prompt it gets.
    ASSERT_TRUE(runUntil([&] {
        if (DebugSocket{socket}.click("Claude Haiku 5.5") == R"({"ok":true})") return true;
        DebugSocket{socket}.click("Add to chat");
        return false;
    }, 30));
    ASSERT_TRUE(runUntil([&] { return !guestPrompts("").empty(); }, 90)) << "Claude Haiku was not welcomed";
    // Escape closes the list (its popover holds the pointer while it is open).
    auto listOpen = [&] { return JSONValue(windows()).json().find("Guests read the chat") != std::string::npos; };
    ASSERT_TRUE(listOpen());
    const std::string window = appWindow(static_cast<int>(pid));
    ASSERT_TRUE(xdotool({"key", "--window", window, "Escape"}));
    ASSERT_TRUE(runUntil([&] { return !listOpen(); }, 30)) << JSONValue(windows()).json();

    // Share ▾ → Share with Haiku: stored for its next prompt, and the bar says so.
    ASSERT_NO_FATAL_FAILURE(lockReply(3));
    ASSERT_TRUE(pressWhenShown("Share with Haiku")) << hover().json();
    EXPECT_TRUE(runUntil([&] { return bar().stringOr("toast") == "Shared with Haiku: it goes along with its next reply"; }, 30))
        << bar().json();
    EXPECT_TRUE(runUntil([&] { return hover()["locked"]->isNull(); }, 30)) << hover().json();

    // A question about the reply, asked of Claude Haiku: its answer stands in the card.
    const std::string answer = "Yes: apply the discount before the tax.";
    ASSERT_NO_FATAL_FAILURE(lockReply(0));
    ASSERT_TRUE(pressWhenShown("Ask"));
    ASSERT_TRUE(pressWhenShown("Claude Haiku 5.5", 30)) << hover().json();
    ASSERT_TRUE(runUntil([&] {
        return hover({{"fill", "Is this the cause? [[as " + haiku + " " + answer + "]]"}}).stringAt("error") == std::nullopt;
    }, 30)) << "the question page";
    ASSERT_TRUE(pressWhenShown("Send"));
    ASSERT_TRUE(runUntil([&] {
        auto h = hover();
        return !h["card"]->isNull() && h.stringOr("answer") == answer && h.boolAt("answerPending") == std::optional<bool>(false);
    }, 90)) << hover().json();

    // Copy, and Share → Copy: the answer on the X clipboard each time; the card stays.
    const std::pair<const char*, std::function<void()>> copies[] = {
        {"Copy", [&] { ASSERT_TRUE(pressWhenShown("Copy")) << hover().json(); }},
        {"Share, Copy", [&] { share("Copy"); }},
    };
    for (const auto& [way, copy] : copies) {
        SCOPED_TRACE(way);
        ASSERT_NO_FATAL_FAILURE(clipboardHolds("before"));
        ASSERT_NO_FATAL_FAILURE(copy());
        EXPECT_TRUE(runUntil([&] { return xClipboard() == answer; }, 30)) << xClipboard().value_or("(nothing)");
        EXPECT_FALSE(hover()["card"]->isNull()) << "copying leaves the card";
    }

    // Send to Claude: Claude gets the answer with the user's next message.
    ASSERT_TRUE(pressWhenShown("Send to Claude")) << hover().json();
    EXPECT_TRUE(runUntil([&] { return bar().stringOr("toast") == "Claude will see it with your next message"; }, 30)) << bar().json();
    const int turns = peer().finishedTurns();
    DebugSocket{socket}.typeLine("Go on with the fix [[say Going on.]]");
    ASSERT_TRUE(runUntil([&] { return peer().finishedTurns() > turns; }, 60)) << "Claude did not answer";
    bool carried = false;
    for (const auto& r : peer().requests()) {
        const std::string text = r.json();
        if (text.find("Go on with the fix") != std::string::npos && text.find(answer) != std::string::npos) carried = true;
    }
    EXPECT_TRUE(carried) << "no request of Claude's turn holds the answer";

    // Close: the card goes.
    ASSERT_TRUE(pressWhenShown("Close")) << hover().json();
    EXPECT_TRUE(runUntil([&] { return hover()["card"]->isNull(); }, 30)) << hover().json();

    // A reply that holds a token is refused by Share with Haiku, in so many words.
    const std::string token = "ghp_" + std::string(24, 'a') + "0123456789AB";
    const int before = peer().finishedTurns();
    DebugSocket{socket}.typeLine("Which token deploys? [[say The deploy token is " + token + " for now.]]");
    ASSERT_TRUE(runUntil([&] { return peer().finishedTurns() > before; }, 60)) << "Claude did not answer";
    ASSERT_NO_FATAL_FAILURE(lockOn("The deploy token", 6.5, 0, "reply"));
    ASSERT_TRUE(pressWhenShown("Share with Haiku")) << hover().json();
    EXPECT_TRUE(runUntil([&] {
        return bar().stringOr("toast") == "That looks like it holds a GitHub token: it's never shared. Share the code without it.";
    }, 30)) << bar().json();
    EXPECT_TRUE(runUntil([&] { return hover()["locked"]->isNull(); }, 30)) << hover().json();

    // The guest's next prompt (a mention in a message to Claude) holds the shared reply, and
    // nowhere the token.
    DebugSocket{socket}.typeLine("@Haiku what do you make of it?");
    ASSERT_TRUE(runUntil([&] { return !guestPrompts("what do you make of it").empty(); }, 90))
        << "Claude Haiku was not asked";
    // (The reply is in the chat it reads as well: the shared part is what must hold it.)
    const std::string prompt = guestPrompts("what do you make of it").back();
    const size_t shared = prompt.find("Shared by the user");
    ASSERT_NE(shared, std::string::npos) << prompt;
    const size_t held = prompt.find(reply, shared);
    EXPECT_TRUE(held != std::string::npos && held < prompt.find("</shared>", shared)) << prompt;
    EXPECT_EQ(prompt.find(token), std::string::npos) << prompt;
}
