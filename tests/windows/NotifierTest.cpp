// "Claude is done": one notice per arming, with the voice line and the phone ping as the
// arming and the settings say, and the click that brings the session back. The desktop, the
// voice and the phone are recorded here; the desktop's notification service is reached for real
// in the display journey. The notifier works in a window world of real stores over the central
// stub script, whose tab requests are recorded.
#include "windows/Notifier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/ProjectDir.hpp"
#include "../support/TmuxServer.hpp"
#include "WindowWorld.hpp"
#include "phone/PhoneFrames.hpp"
#include "phone/PhonePings.hpp"
#include "sessions/DetachedTarget.hpp"
#include "windows/WindowContext.hpp"
#include "../support/WaitUntil.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class NotifierTest : public WindowWorldTest {
protected:
    void SetUp() override {
        WindowWorldTest::SetUp();
        saved = {notifier.post, notifier.say, notifier.ping, notifier.raiseWindow};
        notifier.armed.clear();
        notifier.post = [this](const Notifier::Notice& n) {
            notices.push_back(n);
            return true;
        };
        notifier.say = [this](VoiceCategory c, const std::optional<std::string>& fallback) {
            said.push_back({c, fallback.value_or("")});
            return 1.0;
        };
        notifier.ping = [this](const std::string& t, const std::string& body) { pings.push_back(t + " / " + body); };
        notifier.raiseWindow = [this] { ++raised; };
        forgetNotifyKey();
        session = world->open(root.make("shop-api"));
    }
    void TearDown() override {
        std::tie(notifier.post, notifier.say, notifier.ping, notifier.raiseWindow) = saved;
        notifier.armed.clear();
        forgetNotifyKey();
        session.reset();
        WindowWorldTest::TearDown();
    }
    // No notify key in the settings or the key store, read as such.
    static void forgetNotifyKey() {
        Defaults::shared().remove("phoneKey");
        if (auto store = linkKeyStore()) store->erase(PhonePings::NotifyKey::account);
        PhonePings::notifyKey().load();
    }
    void stop() {
        notifier.claudeStopped(windows(), session->id);
        MainQueue::drain();
    }
    // A transcript whose last turn ends on a step result, failed or not.
    void lastStep(bool failed) {
        writeFile(root / "t.jsonl",
                  std::string(R"({"type":"user","message":{"role":"user","content":"deploy it"}})") + "\n" +
                      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"x","is_error":)" +
                      (failed ? "true" : "false") + R"(,"content":")" + (failed ? "Build FAILED" : "ok") + R"("}]}})" + "\n");
        session->hookTranscript = root / "t.jsonl";
    }

    Notifier& notifier = Notifier::shared();
    std::tuple<decltype(Notifier::post), decltype(Notifier::say), decltype(Notifier::ping), decltype(Notifier::raiseWindow)> saved;
    ProjectDir root;
    std::shared_ptr<Session> session;
    std::vector<Notifier::Notice> notices;
    std::vector<std::pair<VoiceCategory, std::string>> said;
    std::vector<std::string> pings;
    int raised = 0;
};

}  // namespace

TEST_F(NotifierTest, OneArmingGivesOneNotice) {
    stop();
    EXPECT_TRUE(notices.empty()) << "never armed: nothing";

    notifier.arm(session->id, false, std::nullopt);
    notifier.claudeStopped(windows(), session->id);
    EXPECT_TRUE(notices.empty()) << "posted on the next turn";
    MainQueue::drain();
    stop();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Claude is done");
    EXPECT_EQ(notices[0].body, "In shop-api. Click to go back.");
    EXPECT_EQ(notices[0].sessionId, session->id);
    EXPECT_EQ(notices[0].id.rfind("done-" + session->id + "-", 0), 0u);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(pings.empty()) << "no phone key";

    notifier.arm(session->id, false, std::nullopt);
    stop();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].id, notices[1].id) << "every notice is a new one";
}

TEST_F(NotifierTest, SpeakOffWithAPhoneKeyPingsAndSaysNothing) {
    // A key an earlier version left in the settings: it moves into the key store and links.
    Defaults::shared().set("phoneKey", JSONValue("k"));
    EXPECT_EQ(PhonePings::notifyKey().load(), PhonePings::NotifyKey::State::key);
    EXPECT_FALSE(Defaults::shared().get("phoneKey"));
    EXPECT_EQ(linkKeyStore()->read(PhonePings::NotifyKey::account), KeyRead::found("k"));
    notifier.arm(session->id, false, std::nullopt);
    stop();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(pings, std::vector<std::string>{"Claude is done / In shop-api."});
    EXPECT_TRUE(said.empty());
}

TEST_F(NotifierTest, TheVoiceLineFollowsTheJobAndHowItsLastTurnEnded) {
    struct Row {
        const char* name;
        std::optional<std::string> about;
        std::optional<bool> failed;  // none: no transcript
        VoiceCategory want;
    };
    const Row rows[] = {
        {"no transcript, a deploy", std::string("deploy"), std::nullopt, VoiceCategory::live},
        {"a deploy that went well", std::string("deploy"), false, VoiceCategory::live},
        {"a deploy that failed", std::string("deploy"), true, VoiceCategory::broke},
        {"a design job", std::string("design"), false, VoiceCategory::design},
        {"the word with a capital", std::string("Deploy"), std::nullopt, VoiceCategory::done},
        {"nothing said", std::nullopt, std::nullopt, VoiceCategory::done},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        said.clear();
        session->hookTranscript.reset();
        if (r.failed) lastStep(*r.failed);
        notifier.arm(session->id, true, r.about);
        stop();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].first, r.want);
        EXPECT_EQ(said[0].second, "Claude is done in shop-api.");
    }
}

TEST_F(NotifierTest, AClosedSessionIsYourProjectAndItsClickDoesNothing) {
    notifier.arm(session->id, false, std::nullopt);
    const std::string id = session->id;
    world->close(*session);
    session.reset();
    notifier.claudeStopped(windows(), id);
    MainQueue::drain();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, "In your project. Click to go back.");
    notifier.open(windows(), id);
    notifier.open(windows(), std::nullopt);
    EXPECT_EQ(raised, 0);
}

TEST_F(NotifierTest, TheClickSelectsTheTabAndRaisesTheWindow) {
    // The outside session's pane is in the first window of a private tmux server; the user looks
    // at a second one.
    TmuxServer server{"notice", {"sleep", "600"}};
    ASSERT_TRUE(server.ok());
    const std::string tty = server.pane("#{pane_tty}", "main.0");
    ASSERT_EQ(server.tmux({"new-window", "-t", "main", "--", "sleep", "600"}).status, 0);
    ASSERT_EQ(server.pane("#{window_index}", "main"), "1");

    auto other = world->open(root.make("docs"));
    auto outside = world->open(root.make("outside"));
    outside->detached = std::make_shared<DetachedTarget>("tmux", server.pid(), server.socket());
    outside->detached->tty = tty;
    world->activate(*other);
    notifier.open(windows(), session->id);
    EXPECT_EQ(world->tabs.activated, std::vector<std::string>{session->id}) << "its tab is selected";
    EXPECT_EQ(raised, 1);
    notifier.open(windows(), outside->id);
    EXPECT_EQ(world->tabs.activated, std::vector<std::string>{session->id}) << "an outside terminal's session stays where it is";
    EXPECT_EQ(raised, 1);
    // tmux is asked off the main thread: the pane comes to the front once the call has run.
    EXPECT_TRUE(test::waitUntil([&] {
        MainQueue::drain();
        return server.pane("#{window_index}", "main") == "0";
    })) << "its pane is brought to the user";
}
