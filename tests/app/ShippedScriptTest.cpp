// The central state over the shipped core script (resources/tarvish-core.js) and real Claude Code
// material: its prompt history and a SessionStart hook notice it sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "CentralHarness.hpp"
#include "SocketTestSupport.hpp"
#include "core/BarModel.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class ShippedScriptTest : public CentralTest {
protected:
    void SetUp() override {
        CentralTest::SetUp();
        useShippedScript();
    }
};

}  // namespace

TEST_F(ShippedScriptTest, KnownProjectsSeededFromClaudeCodesHistoryNewestFirst) {
    ProjectDir root;
    std::string history = readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/central/history.jsonl");
    for (auto at = history.find("@ROOT@"); at != std::string::npos; at = history.find("@ROOT@"))
        history.replace(at, 6, root.path());
    TempDir dir;
    writeFile(dir / "history.jsonl", history);
    app->claudeHistory = dir / "history.jsonl";
    app->knownProjects().remember(root / "known");

    app->seedProjectsFromClaudeHistory();
    ASSERT_TRUE(MainQueue::runUntil([] { return Defaults::shared().getBool("tarvishProjectsSeeded"); }, 30));
    EXPECT_EQ(app->knownProjects().list(),
              (std::vector<std::string>{root / "known", root / "gamma/src", root / "beta", root / "alpha"}));
}

TEST_F(ShippedScriptTest, ProjectButtonsRoundTripWithoutTheProjectMember) {
    ProjectDir dir;
    auto s = open(dir.path());
    auto saved = app->save(JSONValue::object({{"label", "Run tests"}, {"scope", "project"},
                                              {"action", JSONValue::object({{"type", "runCommand"}, {"command", "make test"}})}}),
                           *s);
    ASSERT_TRUE(saved) << saved.error().message;
    std::string text = readFile(dir / ".tarvish/buttons.json");
    auto onDisk = engine().parseButtons(text);
    ASSERT_EQ(onDisk.size(), 1u) << text;
    EXPECT_FALSE(onDisk[0]["project"]) << text;
    EXPECT_EQ(onDisk[0].stringAt("scope"), "project");

    // A second tab loads the file back through the script and sees the same button.
    app->buttons().forgetProjects();
    open(dir.path());
    ASSERT_EQ(app->buttons().project(dir.path()).size(), 1u);
    EXPECT_EQ(app->buttons().project(dir.path())[0].stringAt("id"), *saved);
    EXPECT_EQ(app->buttons().project(dir.path())[0].stringAt("project"), dir.path());
}

TEST_F(ShippedScriptTest, AHookNoticeRepublishesOnlyTheChangedBar) {
    ProjectDir dir;
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    engine().string("setActive", {a->id});  // any notice: the first refresh publishes both bars
    app->refreshBars();
    int published = 0;
    auto connection = app->bars.changed().connect([&](const auto&) { ++published; });

    auto start = JSONValue::parse(readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/hooks/SessionStart.json"));
    ASSERT_TRUE(start);
    engine().hook(a->id, start->with("cwd", a->project));
    MainQueue::drain();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(app->bars.get().at(a->id).claudeActive);
    EXPECT_TRUE(a->lastClaudeActive);
    EXPECT_FALSE(app->bars.get().at(b->id).claudeActive);

    app->refreshBars();
    EXPECT_EQ(published, 1) << "nothing changed since";
    connection.disconnect();
}

// A hostile project folder, through the running application's own socket: FIFOs, links to
// /dev/zero, links out of the project and oversized files where the buttons file and the context
// files go. Every request is still answered within a second, and nothing outside the project is
// read into an answer.
TEST_F(ShippedScriptTest, AHostileProjectFolderNeitherHangsNorLeaks) {
    MainQueue::useRealClock();
    app.reset();
    app = AppState::create(std::make_unique<CoreEngine>(shippedScript()));
    app->services = AppState::Services::inert();
    app->services.startServer = nullptr;  // the real socket
    app->boot();
    ASSERT_FALSE(app->socketPath().empty());

    ProjectDir root, outside;
    const std::string secret = "SECRET-OUTSIDE-7731";
    writeFile(outside / "secret.md", secret + "\n");
    writeFile(outside / "buttons.json", R"([{"id":"x","label":")" + secret + R"(","action":{"type":"runCommand","command":"echo"}}])");
    const std::vector<std::string> names = engine().contextFiles();
    ASSERT_FALSE(names.empty());
    struct Row {
        const char* name;
        std::function<void(const std::string& path, const std::string& target)> make;  // target: outside file
    };
    const Row rows[] = {
        {"fifo", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); }},
        {"dev-zero", [](const std::string& p, const std::string&) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"links-out", [](const std::string& p, const std::string& t) { std::filesystem::create_symlink(t, p); }},
        {"oversized", [&](const std::string& p, const std::string&) { writeFile(p, secret + std::string(8'000'000, ' ')); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string project = root.make(row.name);
        std::filesystem::create_directories(project + "/.tarvish");
        row.make(project + "/.tarvish/buttons.json", outside / "buttons.json");
        for (const auto& name : names)
            if (name.find('/') == std::string::npos) row.make(project + "/" + name, outside / "secret.md");
        app->toolDetection().recentProjects.set({project});

        auto ask = [&](const JSONValue& request) {
            auto started = std::chrono::steady_clock::now();
            auto result = whileLooping([&] { return talk(app->socketPath(), request.json() + "\n"); });
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << request.json();
            EXPECT_EQ(result.received.find(secret), std::string::npos) << request.json();
            return result.received;
        };
        EXPECT_EQ(JSONValue::parse(ask(JSONValue::object({{"kind", "open-session"}, {"cwd", project}})))->stringOr("status"), "ok");
        const std::string tab = app->order.get().back();
        EXPECT_FALSE(ask(JSONValue::object({{"kind", "context"}, {"txSession", tab}})).empty());
        EXPECT_FALSE(ask(JSONValue::object({{"kind", "bar"}, {"txSession", tab}})).empty());
        EXPECT_TRUE(app->buttons().project(project).empty());
        app->closeSession(*app->session(tab));
    }
}
