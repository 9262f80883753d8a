#pragma once
// The start of a select-and-ask journey: the application binary on the virtual display over a
// real Claude Code peer, Claude asked once in its tab, and the pointer resting on the reply as a
// real X pointer until a real click locks it. The overlay is then driven over the debug socket.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../TestSupport.hpp"
#include "../../gui/AppLaunch.hpp"
#include "../../gui/DebugSocket.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/JourneyPeer.hpp"
#include "../../support/ClaudeCodePeer.hpp"
#include "../../support/PeerApp.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

class LockedReply : public ::testing::Test {
protected:
    // What Claude says, unless a journey gives it more to say.
    static inline const std::string reply = "The discount is taken off after tax instead of before.";

    void TearDown() override {
        if (pid) stopApp(pid);
    }

    // Starts everything up to the locked reply: `extraEnv` reaches the application, `furnish`
    // fills the peer's home before the application starts, and Claude says `says` (which
    // begins with the reply).
    void startAndLock(bool bubbles, const std::string& claudeCommand, const std::vector<std::string>& extraEnv = {},
                      const std::function<void(ClaudeCodePeer&)>& furnish = {}, const std::string& says = reply) {
        ClaudeCodePeer* started = nullptr;
        const bool serving = startJourneyPeer(started);
        owned.reset(started);
        ASSERT_TRUE(serving);
        ClaudeCodePeer& peer = *owned;
        std::filesystem::create_directories(peer.home() + "/.tarvish");
        writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":[],"firstRunDone":true})");
        writeFile(peer.home() + "/.config/tarvish/defaults.json", bubbles ? R"({"bubbles":true})" : R"({"bubbles":false})");
        if (furnish) furnish(peer);

        std::vector<std::string> extra{"XDG_CONFIG_HOME=" + peer.home() + "/.config"};
        extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
        pid = spawnPeerApp(peer.project(), peerAppEnvironment(peer, extra));
        ASSERT_NE(pid, 0);

        socket = DebugSocket::waitFor(peer.home() + "/.tarvish/run", 30).path;
        ASSERT_TRUE(!socket.empty() && bar().stringAt("mode")) << "the application did not start";

        send(JSONValue::object({{"kind", "debug-type"}, {"text", claudeCommand + "\r"}}));
        ASSERT_TRUE(runUntil([&] {
            auto b = bar()["bar"];
            return b && b->boolAt("claudeActive") == std::optional<bool>(true);
        }, 90)) << "Claude Code did not start in the tab";
        // Typed, then Return once the text has landed in the prompt box; the turn runs to its end.
        const int turns = peer.finishedTurns();
        DebugSocket{socket}.typeLine("Where is the bug? [[say " + says + "]]");

        ASSERT_TRUE(runUntil([&] { return peer.finishedTurns() > turns; }, 60)) << "Claude did not answer";
        settle(1.0);
        ASSERT_NO_FATAL_FAILURE(lockReply());
    }

    // The pointer comes to rest on Claude's reply (`nudge` pixels to the right, so that it moves
    // even when it was there already) and a click locks it.
    void lockReply(int nudge = 0) { lockOn(reply, 6.5, nudge, "reply"); }

    // The same on the row that shows `words`, `column` cells after where they begin; the ghost
    // under the pointer is of `kind`.
    void lockOn(const std::string& words, double column, int nudge, const std::string& kind) {
        // The words on the screen: their row and column (the prompt that asked for them aside).
        int row = -1, at = -1;
        ASSERT_TRUE(runUntil([&] {
            auto rows = JSONValue::parse(send(JSONValue::object({{"kind", "debug-screen"}})));
            const auto* list = rows ? rows->arrayItems() : nullptr;
            for (size_t r = 0; list && r < list->size(); ++r) {
                const std::string line = (*list)[r].string().value_or("");
                const size_t found = line.find(words);
                if (found == std::string::npos || line.find("say") != std::string::npos) continue;
                row = static_cast<int>(r);
                at = static_cast<int>(g_utf8_strlen(line.c_str(), static_cast<gssize>(found)));
            }
            return row >= 0;
        }, 60)) << "not on the screen: " << words << "\n" << send(JSONValue::object({{"kind", "debug-screen"}}));

        // The pointer rests on it: the ghost after a second; a click locks it.
        auto where = hover();
        const double x = where.numberAt("viewX").value_or(0) + where.numberAt("originX").value_or(0) +
                         (at + column) * where.numberAt("cellWidth").value_or(0) + nudge;
        const double y = where.numberAt("viewY").value_or(0) + where.numberAt("originY").value_or(0) +
                         (row + 0.5) * where.numberAt("cellHeight").value_or(0);
        std::string id;
        ASSERT_TRUE(runUntil([&] { return !(id = appWindow(static_cast<int>(pid))).empty(); }, 10));
        ASSERT_TRUE(xdotool({"windowraise", id}));
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
        ASSERT_TRUE(xdotool({"mousemove", "--window", id, std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))}));
        // The ghost of the block under the pointer: of its kind, on its row, holding the words
        // (the one shown before, perhaps beside them on the same row, may still be fading).
        ASSERT_TRUE(runUntil([&] {
            auto h = hover();
            auto ghost = h["ghost"];
            const int shown = row + static_cast<int>(h.numberAt("top").value_or(0));
            return ghost && !ghost->isNull() && ghost->stringOr("kind") == kind && ghost->numberAt("sr").value_or(-1) <= shown &&
                   shown <= ghost->numberAt("er").value_or(-1) && ghost->stringOr("text").find(words) != std::string::npos;
        }, 30)) << "no ghost of " << kind << " under the pointer: " << hover().json();
        ASSERT_TRUE(xdotool({"click", "1"}));
        ASSERT_TRUE(runUntil([&] { return !hover()["locked"]->isNull(); }, 30)) << hover().json();
        ASSERT_TRUE(runUntil([&] { return !hover()["bar"]->isNull(); }, 30)) << hover().json();
    }

    std::string send(const JSONValue& request) const { return askSocket(socket, request.json()); }
    JSONValue hover(JSONValue::Object extra = {}) const {
        extra["kind"] = "debug-hover";
        return JSONValue::parse(send(JSONValue(extra))).value_or(JSONValue());
    }
    JSONValue bar() const { return JSONValue::parse(send(JSONValue::object({{"kind", "debug-bar"}}))).value_or(JSONValue()); }
    bool pressed(const char* label) const { return !hover({{"press", label}}).stringAt("error"); }
    // Presses the control once it is on screen (a bar just made is drawn on the next frame).
    bool pressWhenShown(const char* label, double seconds = 30) const {
        return runUntil([&] { return pressed(label); }, seconds);
    }
    ClaudeCodePeer& peer() { return *owned; }

    std::unique_ptr<ClaudeCodePeer> owned;
    GPid pid = 0;
    std::string socket;
};

}  // namespace tarvish::test
