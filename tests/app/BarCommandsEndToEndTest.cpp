// The commands Claude runs in a tab to reach its bar (`tarvish ask`, `propose`, `propose-batch`,
// `suggest`, `step`, `bar`, `open-session`, `update`), run as Claude's Bash tool runs them: the
// built tool in the tab's folder with the tab's socket and session in its environment, against
// the application's real state, socket and shipped core script. The user's side is played on
// the tab's bar controller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "../TestSupport.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {
namespace {

const std::string toolPath = std::string(TARVISH_BUILD_DIR) + "/tarvish";

// The application's state with its real socket and the shipped core script, one tab in a
// project folder, and the tool run from that tab.
class BarCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = AppState::create();
        app->services = AppState::Services::inert();
        app->services.startServer = [](SocketServer& server) { return server.start(); };
        app->boot();
        ASSERT_FALSE(app->socketPath().empty());
        tab = app->newSession(project.path());
        ui = app->ui(tab->id);
        ASSERT_TRUE(ui);
    }
    void TearDown() override {
        tab.reset();
        ui.reset();
        app->shutdown();
        app.reset();
        // What the decided proposals wrote (the user's buttons, onboarding done) stays with
        // this test.
        std::error_code ec;
        std::filesystem::remove(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
    }

    // Starts the tool with these arguments, as Claude's Bash tool would in the tab's folder.
    std::future<ShellResult> start(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin(), toolPath);
        std::map<std::string, std::string> env{{"TARVISH_SOCKET", app->socketPath()}, {"TARVISH_SESSION", tab->id}};
        return std::async(std::launch::async, [args, input, env, cwd = project.path()] {
            return Shell::runArgv(args, cwd, input.value_or(""), env, 60);
        });
    }
    static bool finished(std::future<ShellResult>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Turns the main loop until the tool has ended, and gives its result.
    static ShellResult finish(std::future<ShellResult>& f) {
        EXPECT_TRUE(MainQueue::runUntil([&] { return finished(f); }, 60));
        return f.get();
    }
    ShellResult run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
        auto f = start(std::move(args), std::move(input));
        return finish(f);
    }
    static JSONValue answer(const ShellResult& r) {
        EXPECT_EQ(r.out.empty() ? '?' : r.out.back(), '\n') << "one line";
        return JSONValue::parse(r.out).value_or(JSONValue());
    }
    // The card over the tab's bar now.
    std::optional<Takeover> takeover() const {
        auto bar = app->bars.get().find(tab->id);
        return bar == app->bars.get().end() ? std::nullopt : bar->second.takeover;
    }

    test::ProjectDir project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
    std::shared_ptr<SessionUI> ui;
};

TEST_F(BarCommandsTest, AskPutsTheQuestionOnTheBarAndPrintsTheAnswerPicked) {
    auto asking = start({"ask", "Deploy the preview now?", "Yes", "Not yet"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->askPrompt.get().has_value(); }, 30)) << "the question is on the bar";
    EXPECT_EQ(ui->askPrompt.get()->question, "Deploy the preview now?");
    EXPECT_EQ(ui->askPrompt.get()->options, (std::vector<std::string>{"Yes", "Not yet"}));
    EXPECT_FALSE(finished(asking)) << "the command waits for the user";
    ui->answer("Not yet");
    auto r = finish(asking);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(answer(r), JSONValue::object({{"choice", "Not yet"}}));

    // A question the bar refuses, and one that goes away unanswered, exit 1.
    r = run({"ask", "Use <b>bold</b>?", "Yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r).stringOr("status"), "invalid") << r.out;
    auto unanswered = start({"ask", "Keep going?", "Yes"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->askPrompt.get().has_value(); }, 30));
    ui->expireAsk();
    r = finish(unanswered);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r), JSONValue::object({{"choice", nullptr}}));
}

TEST_F(BarCommandsTest, ProposeShowsTheCardAndPrintsWhereTheButtonWasKept) {
    const std::string dev = R"({"label":"Preview","action":{"type":"runCommand","command":"npm run dev"}})";
    const std::string build = R"({"label":"Preview","action":{"type":"runCommand","command":"npm run build"}})";
    // As an argument, and on standard input.
    for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>>{
             {{"propose", dev}, std::nullopt}, {{"propose"}, build}}) {
        auto proposing = start(args, input);
        ASSERT_TRUE(MainQueue::runUntil([&] { return ui->proposal.get().has_value(); }, 30)) << "the proposal card shows";
        EXPECT_EQ(ui->proposal.get()->button.stringOr("label"), "Preview");
        EXPECT_FALSE(finished(proposing));
        ui->saveProposal();
        auto r = finish(proposing);
        EXPECT_EQ(r.status, 0) << r.err;
        auto got = answer(r);
        EXPECT_EQ(got.stringOr("status"), "saved") << r.out;
        EXPECT_EQ(got.stringOr("scope"), "project");
        EXPECT_FALSE(got.stringOr("id").empty());
        MainQueue::runUntil([&] { return !ui->proposal.get().has_value(); }, 10);
    }
    EXPECT_EQ(app->buttons().project(project.path()).size(), 2u) << "both kept in the project";

    // Refused at once, with the checker's sentences; wrong JSON never leaves the tool.
    auto r = run({"propose", R"({"action":{"type":"openUrl","url":"https://example.org"}})"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r), JSONValue::object({{"status", "invalid"}, {"errors", JSONValue::array({"label is required."})}}));
    r = run({"propose", "{label:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("isn't valid JSON"), std::string::npos) << r.err;

    // Rejected.
    auto rejected = start({"propose", R"({"label":"Docs","action":{"type":"openUrl","url":"https://example.org/docs"}})"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->proposal.get().has_value(); }, 30));
    ui->rejectProposal();
    r = finish(rejected);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r), JSONValue::object({{"status", "rejected"}}));
}

TEST_F(BarCommandsTest, ProposeBatchShowsTheBatchAndPrintsWhatWasKept) {
    auto proposing = start({"propose-batch", R"({"buttons":[{"label":"Lint","action":{"type":"runCommand","command":"make lint"}},)"
                                             R"({"label":"Bench","action":{"type":"runCommand","command":"make bench"}}]})"});
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->batchItems.get().size() == 2; }, 30)) << "the batch shows";
    ui->saveBatch();
    auto r = finish(proposing);
    EXPECT_EQ(r.status, 0) << r.err;
    auto got = answer(r);
    EXPECT_EQ(got.stringOr("status"), "saved") << r.out;
    EXPECT_EQ(got["saved"], JSONValue::array({"b1", "b2"}));

    r = run({"propose-batch", R"([{"label":"Lint"}])"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r).stringOr("status"), "invalid") << r.out;
}

TEST_F(BarCommandsTest, SuggestAndStepPutACardOnTheBarAtOnce) {
    std::filesystem::create_directories(project / "docs");
    struct Row {
        std::vector<std::string> args;
        std::string type, field, value;  // the card's action and one of its fields
    };
    const Row rows[] = {
        // A relative path is taken from the folder the command ran in.
        {{"suggest", R"({"label":"Plan","action":{"type":"openFile","path":"docs/plan.md"}})"}, "openFile", "path",
         project / "docs/plan.md"},
        {{"step", "run", "command=make test", "label=Tests"}, "runCommand", "command", "make test"},
        {{"step", "open", R"({"url":"https://example.org/status","label":"Status"})"}, "openUrl", "url", "https://example.org/status"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        auto r = run(row.args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        auto got = answer(r);
        EXPECT_EQ(got.stringOr("status"), "ok") << r.out;
        EXPECT_FALSE(got.stringOr("state").empty());
        ASSERT_TRUE(MainQueue::runUntil([&] { return takeover().has_value(); }, 10)) << "the card shows";
        auto card = takeover();
        ASSERT_TRUE(card && !card->items.empty());
        EXPECT_EQ(card->items[0].action.stringOr("type"), row.type);
        EXPECT_EQ(card->items[0].action.stringOr(row.field), row.value);
        ui->dismissTakeover(*card);
        MainQueue::runUntil([&] { return !takeover(); }, 10);
    }

    auto r = run({"step", "run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(answer(r), JSONValue::object({{"status", "invalid"}, {"errors", JSONValue::array({"run needs command"})}}));
    r = run({"step", "run", "make test"});
    EXPECT_EQ(r.status, 2) << "not key=value";
}

TEST_F(BarCommandsTest, BarOpenSessionAndUpdatePrintTheirAnswers) {
    auto r = run({"bar"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto bar = answer(r);
    EXPECT_TRUE(bar["shortcuts"] && bar["shortcuts"]->isArray()) << r.out;
    EXPECT_EQ(bar.stringOr("summary"), "No ask from Claude in this bar.");

    r = run({"update"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(answer(r).stringOr("said").empty()) << r.out;
    EXPECT_TRUE(answer(r)["current"]) << r.out;

    const std::string folder = project.make("web");
    r = run({"open-session", "web"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(answer(r), JSONValue::object({{"status", "ok"}}));
    ASSERT_EQ(app->order.get().size(), 2u);
    auto opened = app->session(app->order.get().back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->project, folder);
    app->closeSession(*opened);

    r = run({"bar", "extra"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(BarCommandsTest, OutsideATabNothingIsSent) {
    auto r = Shell::runArgv({toolPath, "propose", R"({"label":"x"})"}, project.path(), std::string(), {{"TARVISH_SOCKET", ""}}, 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not inside a Tarvish tab"), std::string::npos);
}

}  // namespace
}  // namespace tarvish
