// The add-to-chat list end to end: the application binary on the virtual display with its own
// session bus and a throw-away home, the real Claude Code running in its one tab, a local
// stand-in of Google's Gemini API that the application reaches through its debug origin map, and
// a script that presses the tab strip's switch and the list's rows by their labels over the debug
// socket. Gemini has no key: its row opens the key field, the key typed there is checked against
// the stand-in and saved, and Gemini joins the chat; Leave sends it away and its row then adds it
// at once.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <sstream>

#include "../../TestSupport.hpp"
#include "../../gui/AppLaunch.hpp"
#include "../../gui/DebugSocket.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/JourneyPeer.hpp"
#include "../../support/ClaudeCodePeer.hpp"
#include "../../support/PeerApp.hpp"
#include "../../support/ProviderServer.hpp"
#include "platform/JSONValue.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

const std::string geminiKey = "AIzaJourney" + std::string(21, 'j') + "0777";

}  // namespace

TEST(AddToChatJourney, AKeyAddedInTheListBringsGeminiInAndLeaveSendsItAway) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ProviderServer gemini(ProviderServer::Kind::gemini, geminiKey);
    ClaudeCodePeer* started = nullptr;
    const bool serving = startJourneyPeer(started);
    std::unique_ptr<ClaudeCodePeer> owned(started);
    ASSERT_TRUE(serving);
    ClaudeCodePeer& peer = *owned;
    fs::create_directories(peer.home() + "/.tarvish");
    writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":[],"firstRunDone":true})");

    GPid pid = spawnPeerApp(peer.project(),
                            peerAppEnvironment(peer, {"TARVISH_HTTP_ORIGINS=" + gemini.realOrigin() + "=" + gemini.base()}));
    ASSERT_NE(pid, 0);
    struct Ender {
        GPid pid;
        ~Ender() { stopApp(pid); }
    } ender{pid};

    std::string socket;
    auto send = [&](const JSONValue& request) { return askSocket(socket, request.json()); };
    auto click = [&](const std::string& label) { return send(JSONValue::object({{"kind", "debug-click"}, {"label", label}})); };
    auto bar = [&] { return JSONValue::parse(send(JSONValue::object({{"kind", "debug-bar"}}))).value_or(JSONValue()); };
    socket = DebugSocket::waitFor(peer.home() + "/.tarvish/run", 30).path;
    ASSERT_TRUE(!socket.empty() && bar().stringAt("mode")) << "the application did not start";
    const std::string ok = R"({"ok":true})";
    EXPECT_NE(click("Add to chat"), ok) << "no switch before Claude runs in the tab";

    // Claude Code in the tab, started at the tab's shell as a user would.
    send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude\r"}}));
    ASSERT_TRUE(runUntil([&] {
        auto b = bar()["bar"];
        return b && b->boolAt("claudeActive") == std::optional<bool>(true);
    }, 90)) << "Claude Code did not start in the tab";

    // The switch opens the list; Gemini's row opens its key field.
    ASSERT_TRUE(runUntil([&] { return click("Add to chat") == ok; }, 10));
    ASSERT_EQ(click("Gemini"), ok);
    ASSERT_TRUE(runUntil([&] { return send(JSONValue::object({{"kind", "debug-fill"}, {"name", "key"}, {"value", geminiKey}})) == ok; }, 10));
    ASSERT_EQ(click("Save"), ok);

    // The key is proved by listing the models on the stand-in, saved, and Gemini joins.
    auto trace = [&] { return appTrace(peer); };
    ASSERT_TRUE(runUntil([&] { return occurrences(trace(), "room welcome") == 1; }, 30)) << trace();
    EXPECT_NE(trace().find("who=gemini events=1 room=gemini"), std::string::npos) << trace();
    ASSERT_FALSE(gemini.seen().empty());
    EXPECT_EQ(gemini.seen().front().path, "/v1beta/models");
    EXPECT_EQ(gemini.seen().front().headers.at("x-goog-api-key"), geminiKey);
    if (const std::string sealed = peer.home() + "/.tarvish/keys/gemini"; fs::exists(sealed))
        EXPECT_EQ(readFile(sealed).find(geminiKey), std::string::npos) << "sealed, never in clear";

    // Gemini's row now shows Leave; after leaving, the row adds it again with one tap.
    ASSERT_TRUE(runUntil([&] { return click("Leave") == ok; }, 10));
    ASSERT_TRUE(runUntil([&] { return occurrences(trace(), "room leave") == 1; }, 10)) << trace();
    ASSERT_TRUE(runUntil([&] { return click("Gemini") == ok; }, 10));
    ASSERT_TRUE(runUntil([&] { return occurrences(trace(), "room welcome") == 2; }, 10)) << trace();
    EXPECT_NE(trace().find("who=gemini events=3 room=gemini"), std::string::npos) << trace();
    EXPECT_EQ(click("Add to chat"), ok) << "the switch closes its list";
}
