// Guests in a chat, end to end: the application binary on the virtual display with its own
// session bus and a throw-away home, the real Claude Code in its tab against the scripted
// Messages server, keys saved through --import-key, and the guests answered by local stand-ins
// of their providers in each provider's wire format. The prompts are typed into the tab through
// the debug socket as a user would type them; what Claude Code shows, what reached the Messages
// server and the providers, and what the chat keeps are checked. The journeys run in order on
// one application; the last one restarts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/ProviderServer.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "JourneyPeer.hpp"
#include "Png.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

std::string sourceDir() { return TARVISH_SOURCE_DIR; }

class RoomJourneys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClaudeCodePeer::unavailable()) return;
        ensureGtk();
        if (!startJourneyPeer(peer)) return;
        fs::create_directories(peer->home() + "/.tarvish");
        writeFile(peer->home() + "/.tarvish/config.json", R"({"firstRunDone":true})");

        openai = new ProviderServer(ProviderServer::Kind::openai, keys[0]);
        xai = new ProviderServer(ProviderServer::Kind::xai, keys[1]);
        gemini = new ProviderServer(ProviderServer::Kind::gemini, keys[2]);
        // A keyring of the run's own, with its own runtime folder.
        env = journeyEnvironment(*peer);
        // The keys as a user pastes them into --import-key; they land in the run's keyring.
        fs::create_directories(peer->root() + "/keys");
        const char* providers[] = {"chatgpt", "grok", "gemini"};
        for (int i = 0; i < 3; ++i) writeFile(peer->root() + "/keys/" + providers[i], keys[i] + "\n");
        env.push_back("TARVISH_HTTP_ORIGINS=" + openai->realOrigin() + "=" + openai->base() + " " + xai->realOrigin() + "=" +
                      xai->base() + " " + gemini->realOrigin() + "=" + gemini->base());
        if (!startApp({"chatgpt", "grok", "gemini"})) return;
        for (const char* p : providers)
            if (readFile(peer->root() + "/keys/" + p + ".out") != "saved\n") ADD_FAILURE() << p << " was not saved";

        app.send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude\r"}}));
        ready = runUntil([] { return promptBoxShown(); }, 60) &&
                runUntil([] { return bar()["bar"] && (*bar()["bar"]).boolAt("claudeActive") == std::optional<bool>(true); }, 30);
    }

    // The application on a session bus of its own whose keyring (in the run's home) is unlocked
    // first, after the keys of `importing` were saved through --import-key.
    static bool startApp(std::vector<std::string> importing = {}) {
        app = {};
        const std::string run = peer->home() + "/.tarvish/run";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(run, ec))
            if (e.path().extension() == ".sock") fs::remove(e.path(), ec);
        std::vector<std::string> argv = {"dbus-run-session", "--", "sh", "-c", R"(
            printf %s tarvish-journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null
            app=$1 project=$2 keys=$3
            shift 3
            for p in "$@"; do "$app" --import-key "$p" < "$keys/$p" > "$keys/$p.out" 2>&1; done
            exec "$app" --project "$project")",
                                         "sh", std::string(TARVISH_BUILD_DIR) + "/tarvish-app", peer->project(),
                                         peer->root() + "/keys"};
        argv.insert(argv.end(), importing.begin(), importing.end());
        pid = spawnApp(argv, env, peer->project());
        if (pid == 0) return false;
        app = DebugSocket::waitFor(run, 30);
        return !app.path.empty();
    }

    static void TearDownTestSuite() {
        if (pid > 0) stopApp(pid);
        pid = 0;
        delete peer;
        delete openai;
        delete xai;
        delete gemini;
        peer = nullptr;
    }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(peer && !app.path.empty()) << "the application did not start";
        ASSERT_TRUE(ready) << "Claude Code did not start in the tab:\n" << screen();
    }

    static JSONValue bar() { return app.bar(); }
    static std::string screen() { return app.screen(); }
    static bool promptBoxShown() { return app.promptBoxShown(); }
    static void prompt(const std::string& text) { app.typeLine(text); }
    // The Messages requests of Claude's turns that hold `part` (side requests such as the
    // session's title offer no tools).
    static std::vector<std::string> messages(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& r : peer->requests()) {
            if (r.stringOr("path").rfind("/v1/messages", 0) != 0 || r.stringOr("path").find("count_tokens") != std::string::npos)
                continue;
            auto body = r["body"].value_or(JSONValue());
            auto tools = body["tools"];
            if (!tools || !tools->arrayItems() || tools->arrayItems()->empty()) continue;
            const std::string text = r.json();
            if (text.find(part) != std::string::npos) out.push_back(text);
        }
        return out;
    }
    static std::vector<ProviderServer::Seen> chats(const ProviderServer& server) {
        std::vector<ProviderServer::Seen> out;
        for (const auto& s : server.seen())
            if (s.method == "POST") out.push_back(s);
        return out;
    }
    // The chat's files in the data folder, by what follows the chat key (".json" for answers).
    static std::string chatFile(const std::string& suffix) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(peer->home() + "/.tarvish/asked", ec)) {
            const std::string name = e.path().filename().string();
            const std::string rest = name.substr(name.find('.') == std::string::npos ? name.size() : name.find('.'));
            if (rest == suffix) return e.path().string();
        }
        return "";
    }
    static std::vector<JSONValue> stored() {
        auto list = JSONValue::parse(readFile(chatFile(".json")));
        return list && list->arrayItems() ? *list->arrayItems() : std::vector<JSONValue>{};
    }
    static std::optional<JSONValue> storedAnswer(const std::string& text) {
        for (const auto& a : stored())
            if (a.stringOr("answer") == text) return a;
        return std::nullopt;
    }
    static void picture(const std::string& name) {
        const std::string path = picturesFolder() + "/room-journey-" + name + ".png";
        EXPECT_EQ(app.send(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), R"({"ok":true})") << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }

    static inline const std::string keys[3] = {"sk-proj-journey0123456789abcdefghij", "xai-journey0123456789abcdefghijklmn",
                                               "AIzaJourney0123456789abcdefghijklmnopq"};
    static inline ClaudeCodePeer* peer = nullptr;
    static inline ProviderServer* openai = nullptr;
    static inline ProviderServer* xai = nullptr;
    static inline ProviderServer* gemini = nullptr;
    static inline std::vector<std::string> env;
    static inline GPid pid = 0;
    static inline DebugSocket app;
    static inline bool ready = false;
};

TEST_F(RoomJourneys, AGuestAnswersInsteadOfClaude) {
    openai->setReply("The fix is right: the token is checked.");
    prompt("@chatgpt is the fix right?");
    ASSERT_TRUE(runUntil([] { return screen().find("Operation stopped by hook:") != std::string::npos; }, 60)) << screen();
    EXPECT_NE(screen().find("The fix is right"), std::string::npos) << screen();
    EXPECT_EQ(chats(*openai).size(), 1u);
    EXPECT_TRUE(chats(*openai).front().wellFormed);
    EXPECT_NE(chats(*openai).front().body.find("@chatgpt is the fix right?"), std::string::npos)
        << "the guest gets the question: " << chats(*openai).front().body;
    EXPECT_TRUE(messages("is the fix right").empty()) << "Claude was never asked";
    ASSERT_TRUE(runUntil([] { return storedAnswer("The fix is right: the token is checked.").has_value(); }, 10));
    settle(1.0);
    picture("mention");

    // The user's next message carries the guest's answer to Claude.
    prompt("carry on [[say Carrying on.]]");
    ASSERT_TRUE(runUntil([] { return !messages("carry on").empty(); }, 60));
    EXPECT_NE(messages("carry on").front().find("the token is checked"), std::string::npos) << messages("carry on").front();
}

TEST_F(RoomJourneys, ClaudeGetsTheGuestsAnswerAsContext) {
    openai->setReply("Second look: review the retry loop.");
    const size_t before = chats(*openai).size();
    prompt("@chatgpt @claude review it [[say Reviewed.]]");
    ASSERT_TRUE(runUntil([] { return !messages("review it").empty(); }, 90)) << screen();
    EXPECT_EQ(chats(*openai).size(), before + 1);
    EXPECT_NE(messages("review it").front().find("review the retry loop"), std::string::npos) << "the answer is context";
    ASSERT_TRUE(runUntil([] {
        auto a = storedAnswer("Second look: review the retry loop.");
        return a && a->boolAt("sentToClaude") == std::optional<bool>(true);
    }, 10)) << readFile(chatFile(".json"));
}

// A guest asks to see the git diff of a project whose tracked environment file sits in a folder
// with a space in its name. The question lists what goes; after Share the guest's follow-up
// holds the code change and no line of the environment file.
TEST_F(RoomJourneys, AnApprovedDiffHoldsNoLineOfTheEnvFile) {
    const std::string project = peer->project();
    auto git = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"git", "-c", "user.name=T", "-c", "user.email=t@localhost", "-c", "commit.gpgsign=false"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Shell::runArgv(argv, project, std::nullopt, {}, 30).status;
    };
    writeFile(project + "/my app/.env", "SHOP_MODE=env-line-one\n");
    writeFile(project + "/my app/main.ts", "let shop = 1;\n");
    ASSERT_EQ(git({"init", "-q"}), 0);
    ASSERT_EQ(git({"add", "my app"}), 0);
    ASSERT_EQ(git({"commit", "-qm", "one"}), 0);
    writeFile(project + "/my app/.env", "SHOP_MODE=env-line-one\nSHOP_REGION=env-line-two\n");
    writeFile(project + "/my app/main.ts", "let shop = 1;\nlet shipped = true;\n");

    openai->setReply([](const std::string& body) {
        return body.find("<shared>") == std::string::npos ? std::string("Let me look first.\nNEED: the git diff")
                                                          : std::string("The change ships the order.");
    });
    const size_t before = chats(*openai).size();
    prompt("@chatgpt is my change right?");
    JSONValue ask;
    ASSERT_TRUE(runUntil([&] {
        auto a = bar()["ask"];
        if (!a || !a->isObject()) return false;
        ask = *a;
        return true;
    }, 90)) << screen();
    EXPECT_EQ(ask.stringOr("question"), "ChatGPT wants to see the git diff. Share?");
    const std::string details = ask.stringOr("details");
    EXPECT_NE(details.find("left out: my app/.env"), std::string::npos) << details;
    EXPECT_NE(details.find("\n  · my app/main.ts"), std::string::npos) << details;
    EXPECT_EQ(details.find("· my app/.env"), std::string::npos) << details;
    settle(0.5);
    picture("share-list");

    EXPECT_EQ(app.send(JSONValue::object({{"kind", "debug-click"}, {"label", "Share"}})), R"({"ok":true})");
    ASSERT_TRUE(runUntil([&] { return chats(*openai).size() >= before + 2; }, 60)) << screen();
    const std::string followUp = chats(*openai).back().body;
    EXPECT_NE(followUp.find("let shipped = true"), std::string::npos) << followUp;
    for (const auto& seen : chats(*openai)) EXPECT_EQ(seen.body.find("env-line-"), std::string::npos) << seen.body;
    EXPECT_EQ(readFile(chatFile(".shares.json")).find("env-line-"), std::string::npos) << readFile(chatFile(".shares.json"));
    ASSERT_TRUE(runUntil([] { return storedAnswer("The change ships the order.").has_value(); }, 20));
}

TEST_F(RoomJourneys, TheRoomTakesTurnsAfterClaudeAndEmptiesOnRestart) {
    xai->setReply("Grok here: use a short-lived token.");
    gemini->setReply("Gemini here: and log the refresh.");
    prompt("@grok @gemini join us");
    ASSERT_TRUE(runUntil([] {
        auto room = JSONValue::parse(readFile(chatFile(".room.json")));
        return room && room->json() == R"(["grok","gemini"])";
    }, 60)) << readFile(chatFile(".room.json"));
    ASSERT_TRUE(runUntil([] { return promptBoxShown() && chats(*gemini).size() >= 1; }, 60)) << screen();
    settle(2.0);
    const size_t grokBefore = chats(*xai).size(), geminiBefore = chats(*gemini).size();

    prompt("what next? [[say Rotate the token.]]");
    ASSERT_TRUE(runUntil([&] { return chats(*gemini).size() == geminiBefore + 1; }, 90)) << screen();
    EXPECT_EQ(chats(*xai).size(), grokBefore + 1) << "Grok took its turn first";
    EXPECT_NE(chats(*gemini).back().body.find("use a short-lived token"), std::string::npos) << "Gemini sees Grok's turn";
    EXPECT_NE(chats(*xai).back().body.find("Rotate the token"), std::string::npos) << "after Claude's answer";
    settle(1.0);
    picture("room");

    prompt("thanks [[say Done.]]");
    ASSERT_TRUE(runUntil([] { return !messages("thanks").empty(); }, 60));
    const std::string next = messages("thanks").front();
    EXPECT_NE(next.find("use a short-lived token"), std::string::npos) << next;
    EXPECT_NE(next.find("log the refresh"), std::string::npos) << next;

    // A restart: the guests leave, once.
    const auto kindsBefore = JSONValue::parse(readFile(chatFile(".roomevents.json")));
    ASSERT_TRUE(kindsBefore && kindsBefore->arrayItems());
    stopApp(pid);
    pid = 0;
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(runUntil([] {
        auto room = JSONValue::parse(readFile(chatFile(".room.json")));
        return room && room->json() == "[]";
    }, 20)) << readFile(chatFile(".room.json"));
    auto after = JSONValue::parse(readFile(chatFile(".roomevents.json")));
    ASSERT_TRUE(after && after->arrayItems());
    ASSERT_EQ(after->arrayItems()->size(), kindsBefore->arrayItems()->size() + 1);
    EXPECT_EQ(after->arrayItems()->back().stringAt("kind"), std::string("clear"));

    // Back in the same conversation, the chat says why the guests are gone.
    app.send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude --continue\r"}}));
    ASSERT_TRUE(runUntil([] { return promptBoxShown(); }, 60)) << screen();
    settle(2.0);
    prompt("back again [[say Welcome back.]]");
    ASSERT_TRUE(runUntil([] { return !messages("back again").empty(); }, 60)) << screen();
    settle(2.0);
    picture("restart");
}

}  // namespace
