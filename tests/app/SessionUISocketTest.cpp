// Claude's waiting requests through the real socket, answered by the bar controller: a proposed
// button kept, rejected or a batch replaced; a question answered by an option or dropped by a
// new prompt. The central state runs the shipped core script and a real socket server; each
// client runs on its own thread while the test turns the main loop, as the hook tool would.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "CentralHarness.hpp"
#include "SocketTestSupport.hpp"
#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "app/SocketServer.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

class SessionUISocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        app = AppState::create();  // the shipped core script
        bootWithSocket(*app);
        ASSERT_TRUE(app->server() && app->server()->fd() >= 0) << "the socket server listens";
        session = app->newSession(project.path());
        ui = app->ui(session->id);
    }
    void TearDown() override {
        ui.reset();
        session.reset();
        if (app) app->shutdown();
        app.reset();
        MainQueue::drain();
        // What the decided proposals wrote (the user's buttons, onboarding done) stays with
        // this test.
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
    }

    // Sends one request line from a client thread; the answer arrives when the bar decides.
    std::future<std::string> request(JSONValue body) {
        const std::string line = body.with("txSession", session->id).json() + "\n";
        const std::string path = app->socketPath();
        return std::async(std::launch::async, [path, line] { return talk(path, line).received; });
    }
    static bool ready(std::future<std::string>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    std::string answerOf(std::future<std::string>& f) {
        EXPECT_TRUE(MainQueue::runUntil([&] { return ready(f); }, 20)) << "the request got its answer";
        if (!ready(f)) return "(none)";
        std::string text = f.get();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Turns the main loop until the condition holds on the bar.
    static bool until(const std::function<bool()>& shown) { return MainQueue::runUntil(shown, 20); }

    ProjectDir project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
};

JSONValue proposeRequest(const std::string& label, const std::string& scope) {
    return JSONValue::object({{"kind", "propose"},
                              {"button", JSONValue::object({{"label", label},
                                                            {"scope", scope},
                                                            {"action", JSONValue::object({{"type", "openUrl"},
                                                                                          {"url", "https://example.org/" + label}})}})}});
}

TEST_F(SessionUISocketTest, ProposalKeptThenOneRejected) {
    auto kept = request(proposeRequest("Docs", "project"));
    ASSERT_TRUE(until([&] { return ui->proposal.get().has_value(); }));
    EXPECT_EQ(ui->mode.get().kind, Kind::proposal);
    EXPECT_EQ(ui->proposal.get()->button.stringOr("label"), "Docs");
    EXPECT_FALSE(ready(kept)) << "the request waits for the user";
    ui->confirm();
    auto answer = JSONValue::parse(answerOf(kept));
    ASSERT_TRUE(answer && answer->objectItems());
    EXPECT_EQ(answer->objectItems()->size(), 3u);
    EXPECT_EQ(answer->stringOr("status"), "saved");
    EXPECT_EQ(answer->stringOr("scope"), "project");
    const auto& stored = app->buttons().project(project.path());
    ASSERT_EQ(stored.size(), 1u) << "the button is in this project's store";
    EXPECT_EQ(stored[0].stringOr("id"), answer->stringOr("id"));
    EXPECT_NE(readFile(project / ".tarvish/buttons.json").find(answer->stringOr("id")), std::string::npos)
        << readFile(project / ".tarvish/buttons.json");
    EXPECT_TRUE(app->buttons().user().empty());

    auto rejected = request(proposeRequest("Status", "user"));
    ASSERT_TRUE(until([&] { return ui->proposal.get().has_value(); }));
    ui->rejectProposal();
    EXPECT_EQ(answerOf(rejected), R"({"status":"rejected"})");
    EXPECT_TRUE(app->buttons().user().empty());
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
}

TEST_F(SessionUISocketTest, NewerBatchSupersedesTheOlder) {
    auto batch = [](const char* label) {
        return JSONValue::object(
            {{"kind", "propose-batch"},
             {"proposal",
              JSONValue::object({{"buttons", JSONValue::array({JSONValue::object(
                                                 {{"theme", "Docs"},
                                                  {"button", JSONValue::object({{"label", label},
                                                                                {"action", JSONValue::object({{"type", "openUrl"},
                                                                                                              {"url", "https://example.org"}})}})}})})}})}});
    };
    auto older = request(batch("First"));
    ASSERT_TRUE(until([&] { return ui->mode.get().kind == Kind::batch; }));
    auto newer = request(batch("Second"));
    EXPECT_EQ(answerOf(older), R"({"status":"superseded"})");
    ASSERT_TRUE(until([&] {
        return !ui->batchItems.get().empty() && ui->batchItems.get()[0]["button"]->stringOr("label") == "Second";
    }));
    ui->saveBatch();
    auto answer = JSONValue::parse(answerOf(newer));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->stringOr("status"), "saved");
    EXPECT_EQ((*answer)["saved"]->arrayItems()->size(), 1u);
    EXPECT_EQ((*answer)["skipped"], std::optional<JSONValue>(JSONValue(JSONValue::Array{})));
    ASSERT_EQ(app->buttons().user().size(), 1u);
    EXPECT_EQ(app->buttons().user()[0].stringOr("label"), "Second");
}

TEST_F(SessionUISocketTest, QuestionAnsweredOrDroppedByANewPrompt) {
    const JSONValue ask = JSONValue::object(
        {{"kind", "ask"}, {"ask", JSONValue::object({{"question", "Deploy now?"}, {"options", JSONValue::array({"Yes", "Later"})}})}});
    auto chosen = request(ask);
    ASSERT_TRUE(until([&] { return ui->askPrompt.get().has_value(); }));
    EXPECT_EQ(ui->askPrompt.get(), std::optional<SessionUI::AskPrompt>(SessionUI::AskPrompt{"Deploy now?", {"Yes", "Later"}}));
    ui->answer(std::string("Later"));
    EXPECT_EQ(answerOf(chosen), R"({"choice":"Later"})");

    auto dropped = request(ask);
    ASSERT_TRUE(until([&] { return ui->askPrompt.get().has_value(); }));
    auto notice = request(JSONValue::object(
        {{"kind", "hook"},
         {"payload", JSONValue::object({{"hook_event_name", "UserPromptSubmit"}, {"prompt", "never mind, do it"},
                                        {"session_id", "c0ffee00-0000-4000-8000-000000000001"}})}}));
    EXPECT_EQ(answerOf(dropped), R"({"choice":null})");
    EXPECT_FALSE(ui->askPrompt.get());
    answerOf(notice);
}

}  // namespace
}  // namespace tarvish::test
