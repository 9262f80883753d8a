// Sharing end to end: the application binary on the virtual display with its own session bus and
// a throw-away home, the real Claude Code in its one tab talking to the scripted Messages server,
// Grok added to the chat through the add-to-chat list and answered by a local stand-in of xAI's
// API. Claude runs `tarvish share` with the Bash tool: the bar asks "… Share?", Share sends
// "shared" back as the tool's result and the part rides along with Grok's next prompt; Cancel
// sends "declined" and stores nothing; a file holding a made-up key is refused at once, and the
// key's bytes reach no log, no server and no file outside the project.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/AppLaunch.hpp"
#include "../../gui/DebugSocket.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/JourneyPeer.hpp"
#include "../../support/ClaudeCodePeer.hpp"
#include "../../support/PeerApp.hpp"
#include "../../support/ProviderServer.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

const std::string grokKey = "xai-" + std::string("Journey") + std::string(30, 'g') + "0777";

// Every file under the folder, read whole, with its path (the canary's hiding places).
std::vector<std::pair<std::string, std::string>> everyFile(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) < 50'000'000) out.push_back({it->path().string(), readFile(it->path().string())});
    }
    return out;
}

// The application with the real Claude Code started in its tab, and one guest added to the chat
// through the add-to-chat list with its key on a provider stand-in.
class ShareJourney : public ::testing::Test {
protected:
    void TearDown() override {
        if (pid_) stopApp(pid_);
        peer.reset();
    }

    // Starts everything; `furnish` writes the project's files first. Fails the test on the way.
    void start(ProviderServer& server, const std::function<void(const std::string& project)>& furnish) {
        ensureGtk();
        ClaudeCodePeer* started = nullptr;
        const bool serving = startJourneyPeer(started);
        peer.reset(started);
        ASSERT_TRUE(serving);
        fs::create_directories(peer->home() + "/.tarvish");
        writeFile(peer->home() + "/.tarvish/config.json", R"({"tools":[],"firstRunDone":true})");
        furnish(peer->project());

        pid_ = spawnPeerApp(peer->project(),
                            peerAppEnvironment(*peer, {"TARVISH_HTTP_ORIGINS=" + server.realOrigin() + "=" + server.base()}));
        ASSERT_NE(pid_, 0);
        app = DebugSocket::waitFor(peer->home() + "/.tarvish/run", 30);
        ASSERT_FALSE(app.path.empty()) << "the application did not start";
        // Bash runs without a question and without the auto mode's notice.
        app.send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude --permission-mode acceptEdits --allowedTools Bash\r"}}));
        ASSERT_TRUE(runUntil([&] {
            auto b = app.bar()["bar"];
            return b && b->boolAt("claudeActive") == std::optional<bool>(true) && app.promptBoxShown();
        }, 90)) << "Claude Code did not start in the tab\n" << app.screen();
    }

    // The guest of the list's row joins the chat with its key.
    void join(const std::string& row, const std::string& key) {
        ASSERT_TRUE(runUntil([&] { return app.click("Add to chat") == ok; }, 10));
        ASSERT_EQ(app.click(row), ok);
        ASSERT_TRUE(runUntil([&] { return app.send(JSONValue::object({{"kind", "debug-fill"}, {"name", "key"}, {"value", key}})) == ok; }, 10));
        ASSERT_EQ(app.click("Save"), ok);
        ASSERT_TRUE(runUntil([&] { return occurrences(trace(), "room welcome") == 1; }, 30)) << trace();
        app.click("Add to chat");
    }

    std::string trace() const { return appTrace(*peer); }
    // The question on the bar, as the user sees it ("" for none).
    std::string question() const {
        auto ask = app.bar()["ask"];
        return ask ? ask->stringOr("question") : std::string();
    }
    std::string details() const {
        auto ask = app.bar()["ask"];
        return ask ? ask->stringOr("details") : std::string();
    }
    // The key's bytes in no file of the home (logs, chats, transcripts, settings).
    void expectNowhereInHome(const std::string& canary) const {
        for (const auto& [file, bytes] : everyFile(peer->home())) EXPECT_EQ(bytes.find(canary), std::string::npos) << file << " holds the key";
    }

    static constexpr const char* ok = R"({"ok":true})";
    std::unique_ptr<ClaudeCodePeer> peer;
    DebugSocket app;

private:
    GPid pid_ = 0;
};

}  // namespace

TEST_F(ShareJourney, ClaudesShareIsAskedStoredAndRidesAlongAndASecretNeverLeaves) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ProviderServer grok(ProviderServer::Kind::xai, grokKey);
    // The canary: a made-up key assembled here, in a file Claude asks to share.
    const std::string canary = Text::join({"kq9", "x7m2", "v8p4w1z6", "r3t5"}, "-");
    start(grok, [&](const std::string& project) {
        std::string numbered;
        for (int n = 1; n <= 100; ++n) numbered += "let line" + std::to_string(n) + " = " + std::to_string(n) + "\n";
        writeFile(project + "/src/checkout.ts", numbered);
        writeFile(project + "/src/config.ts", Text::join({"PAYMENT", "API", "KEY"}, "_") + "=" + canary + "\n");
    });
    if (HasFatalFailure()) return;
    // Grok joins through the add-to-chat list with its key.
    join("Grok", grokKey);
    if (HasFatalFailure()) return;

    auto toolResults = [&] {
        std::string all;
        for (const auto& r : peer->requests()) all += r.json();
        return all;
    };

    // Share: the tool's result says "shared", the part rides along with Grok's next prompt.
    app.typeLine("Show Grok the checkout [[bash tarvish share --to grok --file src/checkout.ts --lines 10-80 --note why]]");
    ASSERT_TRUE(runUntil([&] { return !question().empty(); }, 60)) << app.screen() << trace();
    EXPECT_EQ(question(), "Claude wants to share checkout.ts (lines 10\u201380) with Grok. Share?");
    EXPECT_EQ(details(), "src/checkout.ts \u2014 71 lines (why)");
    ASSERT_EQ(app.click("Share"), ok);
    ASSERT_TRUE(runUntil([&] { return occurrences(toolResults(), "Shared checkout.ts (lines 10–80) with Grok") > 0; }, 60))
        << app.screen();
    EXPECT_NE(trace().find("by=claude to=grok path=src/checkout.ts lines=71"), std::string::npos) << trace();
    // After Claude's answer the room's turn asks Grok, with the part in its prompt.
    auto grokSaw = [&](const std::string& part) {
        for (const auto& s : grok.seen())
            if (s.path == "/v1/chat/completions" && s.body.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(runUntil([&] { return grokSaw("<shared>"); }, 60)) << trace();
    EXPECT_TRUE(grokSaw("let line10 = 10"));

    // Cancel: "declined", nothing more stored.
    ASSERT_TRUE(runUntil([&] { return app.promptBoxShown() && question().empty(); }, 60)) << app.screen();
    const int storedBefore = occurrences(trace(), "share key=");
    app.typeLine("Show Grok a snippet [[bash tarvish share --to grok --text 'total - discount']]");
    ASSERT_TRUE(runUntil([&] { return !question().empty(); }, 60)) << app.screen() << trace();
    ASSERT_EQ(app.click("Cancel"), ok);
    ASSERT_TRUE(runUntil([&] { return occurrences(toolResults(), "The user chose not to share it.") > 0; }, 60)) << app.screen();
    EXPECT_EQ(occurrences(trace(), "share key="), storedBefore);
    EXPECT_NE(trace().find("share declined (Claude's) to=grok"), std::string::npos);

    // The file holding the key is refused at once, and the key is nowhere but in the project.
    ASSERT_TRUE(runUntil([&] { return app.promptBoxShown() && question().empty(); }, 60)) << app.screen();
    app.typeLine("Show Grok the config [[bash tarvish share --to grok --file src/config.ts]]");
    ASSERT_TRUE(runUntil([&] { return occurrences(toolResults(), "it's never shared") > 0; }, 60)) << app.screen();
    EXPECT_TRUE(question().empty()) << "a refused share never reaches the user";
    for (const auto& s : grok.seen()) EXPECT_EQ(s.body.find(canary), std::string::npos) << "the xAI stand-in got the key";
    EXPECT_EQ(toolResults().find(canary), std::string::npos) << "the Messages server got the key";
    expectNowhereInHome(canary);
}

// A guest's NEED lines: ChatGPT, asked with @chatgpt on the OpenAI stand-in, answers that it needs
// lines of a file and the git diff; the bar asks once with the list, and Share brings exactly one
// follow-up request holding the lines and the change. An uncommitted change to .env holding a
// made-up key is left out of the diff and reaches no server.
TEST_F(ShareJourney, AGuestsNeedsAreAskedOnceAndShareBringsOneFollowUp) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    const std::string chatgptKey = "sk-proj-" + std::string("Journey") + std::string(30, 'c') + "0777";
    ProviderServer chatgpt(ProviderServer::Kind::openai, chatgptKey);
    chatgpt.setReply([](const std::string& body) -> std::string {
        if (body.find("let line10 = 10") != std::string::npos) return "Found it: the discount is applied before tax.";
        if (body.find("named you") != std::string::npos)
            return "I'm looking for where the discount is applied.\nNEED: src/checkout.ts 10-80\nNEED: git diff";
        return "";
    });
    const std::string canary = Text::join({"kq9", "x7m2", "v8p4w1z6", "r3t5"}, "-");
    start(chatgpt, [&](const std::string& project) {
        // A repository with a change to the file and one to .env.
        std::string numbered;
        for (int n = 1; n <= 100; ++n) numbered += "let line" + std::to_string(n) + " = " + std::to_string(n) + "\n";
        writeFile(project + "/src/checkout.ts", numbered);
        writeFile(project + "/.env", "A=1\n");
        for (const auto& args : std::vector<std::vector<std::string>>{{"git", "init", "-q"}, {"git", "config", "user.email", "ann@example.org"},
                                                                       {"git", "config", "user.name", "Ann"}, {"git", "config", "commit.gpgsign", "false"},
                                                                       {"git", "add", "-A"}, {"git", "commit", "-qm", "one"}})
            ASSERT_EQ(Shell::runArgv(args, project).status, 0);
        writeFile(project + "/src/checkout.ts", numbered + "let changed = true\n");
        writeFile(project + "/.env", "A=1\n" + Text::join({"PAYMENT", "API", "KEY"}, "_") + "=" + canary + "\n");
    });
    if (HasFatalFailure()) return;
    // ChatGPT's key saved through the add-to-chat list (it joins the chat, and so may be asked).
    join("ChatGPT", chatgptKey);
    if (HasFatalFailure()) return;

    auto asks = [&] {
        int n = 0;
        for (const auto& s : chatgpt.seen()) n += s.path == "/v1/chat/completions";
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return asks() >= 1; }, 30)) << "the welcome";
    const int before = asks();
    app.typeLine("@chatgpt where is the discount applied?");
    ASSERT_TRUE(runUntil([&] { return !question().empty(); }, 60)) << app.screen() << trace();
    EXPECT_EQ(question(), "ChatGPT wants to see checkout.ts (lines 10\u201380) and the git diff. Share?");
    const std::string list = details();
    EXPECT_NE(list.find("src/checkout.ts \u2014 71 lines"), std::string::npos) << list;
    EXPECT_NE(list.find("the git diff \u2014 "), std::string::npos) << list;
    EXPECT_NE(list.find("left out: .env"), std::string::npos) << list;
    const int asked = asks();
    ASSERT_EQ(app.click("Share"), ok);
    ASSERT_TRUE(runUntil([&] { return asks() == asked + 1; }, 60)) << trace();
    settle(2);
    EXPECT_EQ(asks(), asked + 1) << "exactly one follow-up";
    const std::string followUp = chatgpt.seen().back().body;
    EXPECT_NE(followUp.find("let line10 = 10"), std::string::npos);
    EXPECT_NE(followUp.find("+let changed = true"), std::string::npos);
    EXPECT_GE(asked, before + 1);
    EXPECT_NE(trace().find("share approved by=chatgpt:"), std::string::npos) << trace();
    EXPECT_NE(trace().find(" kept=2"), std::string::npos) << trace();
    for (const auto& s : chatgpt.seen()) EXPECT_EQ(s.body.find(canary), std::string::npos) << "the OpenAI stand-in got the key";
    expectNowhereInHome(canary);
}
