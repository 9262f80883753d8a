// A day of use, end to end: the application binary on the test's display in a Claude Code peer's
// throw-away home, on a session bus of its own, driven as a user drives it: its menu's commands
// through the application's actions on that bus, keys and the mouse wheel through xdotool, bar
// buttons by their labels through the debug socket. What is checked is what the user sees: the
// window's size on the display, which tabs are in sight, the words of the windows and the bar,
// and what a terminal shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "AppLaunch.hpp"
#include "GuiSupport.hpp"
#include "Png.hpp"
#include "RunningApp.hpp"
#include "platform/JSONValue.hpp"
#include "outside/TerminalWatch.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* mainTitle = "^Tarvish$";
constexpr const char* ok = R"({"ok":true})";

// Each journey: the scripted server running, the first run done, git among the tools, and the
// main window's remembered size.
class EverydayJourneys : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ensureGtk();
        ASSERT_TRUE(peer.startServer().ok());
        fs::create_directories(peer.home() + "/.tarvish");
        writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":["git"],"firstRunDone":true})");
        remember(R"({"window.TarvishMain":{"width":1088,"height":870}})");
    }

    void remember(const std::string& defaults) {
        fs::create_directories(peer.home() + "/.config/tarvish");
        writeFile(peer.home() + "/.config/tarvish/defaults.json", defaults);
    }
    JSONValue defaults() const {
        return JSONValue::parse(readFile(peer.home() + "/.config/tarvish/defaults.json")).value_or(JSONValue());
    }
    // The application in the project folder, its main window on the display and its socket
    // answering; none when it did not come up.
    std::unique_ptr<RunningApp> launch() {
        auto app = std::make_unique<RunningApp>(peer, std::vector<std::string>{"--project", peer.project()});
        if (!app->started() || !app->waitForSocket() ||
            !runUntil([] { return shownWindow(mainTitle).has_value(); }, 30))
            return nullptr;
        return app;
    }
    static JSONValue window(const RunningApp& app) { return app.askJson(JSONValue::object({{"kind", "debug-window"}})); }
    static JSONValue bar(const RunningApp& app) { return app.askJson(JSONValue::object({{"kind", "debug-bar"}})); }
    static std::string click(const RunningApp& app, const std::string& label) {
        return app.ask(JSONValue::object({{"kind", "debug-click"}, {"label", label}}));
    }
    // The visible windows: title, words, whether it has the keyboard and its focused widget.
    static std::vector<JSONValue> windows(const RunningApp& app) {
        auto list = app.askJson(JSONValue::object({{"kind", "debug-windows"}}));
        return list.arrayItems() ? *list.arrayItems() : std::vector<JSONValue>{};
    }
    static std::optional<JSONValue> windowTitled(const RunningApp& app, const std::string& title) {
        for (const auto& w : windows(app))
            if (w.stringOr("title") == title) return w;
        return std::nullopt;
    }
    static bool shows(const JSONValue& window, const std::string& words) {
        if (auto texts = window["texts"]; texts && texts->arrayItems())
            for (const auto& t : *texts->arrayItems())
                if (t.string().value_or("") == words) return true;
        return false;
    }
    static std::set<std::string> inSight(const RunningApp& app) {
        std::set<std::string> ids;
        if (auto list = window(app)["tabsInSight"]; list && list->arrayItems())
            for (const auto& id : *list->arrayItems()) ids.insert(id.string().value_or(""));
        return ids;
    }
    static std::string active(const RunningApp& app) { return window(app).stringOr("active"); }
    void picture(const RunningApp& app, const std::string& name) {
        const std::string path = picturesFolder() + "/everyday-" + name + ".png";
        EXPECT_EQ(app.ask(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), ok) << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }

    ClaudeCodePeer peer;
};

}  // namespace

// The window comes back at the size it was left at, launch after launch, also after the user
// resized it.
TEST_F(EverydayJourneys, TheMainWindowComesBackAtTheSizeItWasLeftAt) {
    std::optional<ShownWindow> first;
    for (int launchNumber = 1; launchNumber <= 3; ++launchNumber) {
        auto app = launch();
        ASSERT_TRUE(app) << "launch " << launchNumber;
        auto shown = shownWindow(mainTitle);
        ASSERT_TRUE(shown);
        if (!first) first = shown;
        EXPECT_EQ(shown->width, first->width) << "launch " << launchNumber;
        EXPECT_EQ(shown->height, first->height) << "launch " << launchNumber;
        ASSERT_TRUE(app->stop()) << "launch " << launchNumber;
        auto frame = defaults()["window.TarvishMain"];
        ASSERT_TRUE(frame) << defaults().json();
        EXPECT_EQ(frame->numberAt("width"), std::optional<double>(1088)) << "launch " << launchNumber;
        EXPECT_EQ(frame->numberAt("height"), std::optional<double>(870)) << "launch " << launchNumber;
    }

    // The user makes the window smaller; the next launch opens it at that size.
    auto app = launch();
    ASSERT_TRUE(app);
    auto shown = shownWindow(mainTitle);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(xdotool({"windowsize", shown->id, std::to_string(first->width - 120), std::to_string(first->height - 100)}));
    ASSERT_TRUE(runUntil([&] {
        auto now = shownWindow(mainTitle);
        return now && now->width == first->width - 120 && window(*app).numberAt("frameWidth") == first->width - 120;
    }, 10));
    ASSERT_TRUE(app->stop());
    app = launch();
    ASSERT_TRUE(app);
    shown = shownWindow(mainTitle);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, first->width - 120);
    EXPECT_EQ(shown->height, first->height - 100);
}

// With more tabs than the strip holds, the active tab is in sight whichever it is, and the
// mouse wheel over the tabs moves them sideways.
TEST_F(EverydayJourneys, TheActiveTabIsAlwaysInSightAndTheWheelScrollsTheTabs) {
    remember(R"({"window.TarvishMain":{"width":1100,"height":500}})");
    auto app = launch();
    ASSERT_TRUE(app);
    for (int i = 1; i <= 11; ++i) {
        const std::string folder = peer.root() + "/project-number-" + std::to_string(i);
        fs::create_directories(folder);
        ASSERT_EQ(app->ask(JSONValue::object({{"kind", "debug-newtab"}, {"project", folder}})), ok);
    }
    ASSERT_TRUE(runUntil([&] { return window(*app)["tabsInSight"] && inSight(*app).size() >= 2; }, 20)) << window(*app).json();
    const std::string last = active(*app);
    EXPECT_TRUE(runUntil([&] { return inSight(*app).count(active(*app)) == 1; }, 10)) << window(*app).json();
    EXPECT_LT(inSight(*app).size(), 12u) << "the tabs do not all fit: " << window(*app).json();
    picture(*app, "strip-last-tab");

    // Window ▸ Show Next Tab from the last goes round to the first, which comes into sight.
    ASSERT_TRUE(app->activate("next-tab"));
    ASSERT_TRUE(runUntil([&] { return active(*app) != last; }, 10));
    const std::string first = active(*app);
    EXPECT_TRUE(runUntil([&] { return inSight(*app).count(first) == 1; }, 10)) << window(*app).json();
    EXPECT_EQ(inSight(*app).count(last), 0u) << window(*app).json();
    picture(*app, "strip-first-tab");

    // The wheel over the tabs, turned towards the user: the tabs move left, the first goes.
    auto shown = shownWindow(mainTitle);
    ASSERT_TRUE(shown);
    const double before = window(*app).numberAt("stripOffset").value_or(-1);
    ASSERT_TRUE(xdotool({"mousemove", "--window", shown->id, "200", "22"}));
    ASSERT_TRUE(runUntil([&] {
        xdotool({"click", "5"});
        return window(*app).numberAt("stripOffset").value_or(0) > before + 100;
    }, 10)) << window(*app).json();
    EXPECT_EQ(inSight(*app).count(first), 0u) << window(*app).json();
    EXPECT_EQ(active(*app), first) << "the wheel only moves the tabs";
    // Turned back, the first tab is in sight again.
    ASSERT_TRUE(runUntil([&] {
        xdotool({"click", "4"});
        return window(*app).numberAt("stripOffset").value_or(1) == 0;
    }, 10)) << window(*app).json();

    // Window ▸ Show Previous Tab goes back to the last tab, at the far end: in sight again.
    ASSERT_TRUE(app->activate("previous-tab"));
    ASSERT_TRUE(runUntil([&] { return active(*app) == last; }, 10));
    EXPECT_TRUE(runUntil([&] { return inSight(*app).count(last) == 1; }, 10)) << window(*app).json();
}

// Git ▸ Review changes in a folder that is not a repository says so on the bar and opens no tab;
// in a repository it opens the tab of the diff.
TEST_F(EverydayJourneys, ReviewChangesOutsideARepositorySaysTheFolderIsNotOne) {
    writeFile(peer.project() + "/notes.txt", "one\n");
    auto app = launch();
    ASSERT_TRUE(app);
    const auto tabs = bar(*app).numberAt("sessions");
    ASSERT_TRUE(runUntil([&] { return click(*app, "Git") == ok; }, 20)) << bar(*app).json();
    ASSERT_EQ(click(*app, "Review changes"), ok) << bar(*app).json();
    const std::string said = fs::path(peer.project()).filename().string() + " is not a git repository.";
    EXPECT_TRUE(runUntil([&] { return bar(*app).stringOr("toast") == said; }, 10)) << bar(*app).json();
    EXPECT_EQ(bar(*app).numberAt("sessions"), tabs) << "no tab of git's usage text";
    picture(*app, "review-not-a-repository");

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"git", "init", "-q"}, {"git", "add", "notes.txt"}, {"git", "-c", "user.email=a@b.c", "-c", "user.name=A", "commit", "-qm", "one"}})
        ASSERT_EQ(Shell::runArgv(args, peer.project()).status, 0);
    writeFile(peer.project() + "/notes.txt", "one\ntwo\n");
    ASSERT_TRUE(runUntil([&] { return click(*app, "Git") == ok; }, 20)) << bar(*app).json();
    ASSERT_EQ(click(*app, "Review changes"), ok) << bar(*app).json();
    EXPECT_TRUE(runUntil([&] { return bar(*app).numberAt("sessions") == *tabs + 1; }, 10)) << bar(*app).json();
    EXPECT_TRUE(runUntil([&] { return app->screen().find("+two") != std::string::npos; }, 20)) << app->screen();
}

// Ctrl+Shift+W closes the Agents, Plugins and Tools & Presets windows, and Ctrl+Shift+Q quits
// from any of them, as from the main window.
TEST_F(EverydayJourneys, TheApplicationShortcutsWorkInItsOtherWindows) {
    auto app = launch();
    ASSERT_TRUE(app);
    struct Case {
        const char* action;
        const char* title;
    };
    for (const Case& c : {Case{"manage-agents", "Agents"}, Case{"plugins", "Claude Code Plugins"}, Case{"presets", "Tools & Presets"}}) {
        ASSERT_TRUE(app->activate(c.action)) << c.action;
        const std::string title = std::string("^") + c.title + "$";
        ASSERT_TRUE(runUntil([&] { return shownWindow(title).has_value(); }, 20)) << c.title;
        // Focus is given again should the window have come up behind the pointer's window.
        EXPECT_TRUE(runUntil([&] {
            xdotool({"search", "--onlyvisible", "--name", title, "windowfocus", "--sync"}, 5);
            xdotool({"key", "ctrl+shift+w"});
            return runUntil([&] { return !shownWindow(title); }, 2);
        }, 20)) << c.title << " stays open";
        EXPECT_TRUE(shownWindow(mainTitle).has_value()) << "the main window and its tab stay";
        EXPECT_EQ(bar(*app).numberAt("sessions"), std::optional<double>(1)) << c.title;
    }
    ASSERT_TRUE(app->activate("presets"));
    ASSERT_TRUE(runUntil([&] { return shownWindow("^Tools & Presets$").has_value(); }, 20));
    std::string log = peer.home() + "/.tarvish/tarvish.log";
    EXPECT_TRUE(runUntil([&] {
        xdotool({"search", "--onlyvisible", "--name", "^Tools & Presets$", "windowfocus", "--sync"}, 5);
        xdotool({"key", "ctrl+shift+q"});
        return runUntil([&] { return readFile(log).find("app quitting") != std::string::npos; }, 2);
    }, 20)) << "Ctrl+Shift+Q in Tools & Presets quits";
    EXPECT_TRUE(app->stop()) << "it ended by itself, with status 0";
}

// Settings ▸ Install “tarvish” Command says what typing `tarvish` in a terminal does, and it does
// that: in a tmux pane a Tarvish bar comes up under the pane and Claude Code starts in it; in
// another terminal Tarvish opens the folder in a tab of its own with Claude Code there.
TEST_F(EverydayJourneys, TypingTarvishInATerminalDoesWhatTheInstallAlertSays) {
    fs::create_directories(peer.home() + "/.local/bin");
    fs::create_symlink(ClaudeCodePeer::executable(), peer.home() + "/.local/bin/claude");
    auto app = launch();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->activate("install-command"));
    std::optional<JSONValue> alert;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& w : windows(*app))
            if (shows(w, "Type \u201ctarvish\u201d in any terminal")) alert = w;
        return alert.has_value();
    }, 20)) << JSONValue(windows(*app)).json();
    EXPECT_TRUE(shows(*alert, "Tarvish will appear under that window and start Claude Code with it.")) << alert->json();
    const std::string tool = peer.home() + "/.local/bin/tarvish";
    ASSERT_TRUE(fs::is_symlink(tool));

    // A shell in a tmux pane of the user's, with ~/.local/bin on its search path.
    const std::string folder = peer.root() + "/corner-shop";
    fs::create_directories(folder);
    const std::map<std::string, std::string> tmuxEnv{
        {"TMUX_TMPDIR", peer.root()}, {"HOME", peer.home()}, {"TARVISH_DIR", peer.home() + "/.tarvish"}, {"TARVISH_SOCKET", ""}};
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", "everyday", "-f", "/dev/null"});
        return Shell::runArgv(args, std::nullopt, std::nullopt, tmuxEnv, 10);
    };
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "main", "-x", "120", "-y", "30", "-c", folder, "--", "env",
                    "PATH=" + peer.home() + "/.local/bin:/usr/local/bin:/usr/bin:/bin", "HOME=" + peer.home(), "bash",
                    "--noprofile", "--norc"})
                  .status,
              0);
    struct EndTmux {
        std::function<void()> end;
        ~EndTmux() { end(); }
    } endTmux{[&] { tmux({"kill-server"}); }};
    std::string paneTty = tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"}).out;
    while (!paneTty.empty() && paneTty.back() == '\n') paneTty.pop_back();
    ASSERT_EQ(tmux({"send-keys", "-t", "main", "-l", "--", "tarvish"}).status, 0);
    ASSERT_EQ(tmux({"send-keys", "-t", "main", "Enter"}).status, 0);
    auto pane = [&] { return tmux({"capture-pane", "-p", "-t", "main"}).out; };
    const std::string barTitle = "^Tarvish \u2014 corner-shop$";
    EXPECT_TRUE(runUntil([&] { return shownWindow(barTitle).has_value(); }, 20)) << pane();
    EXPECT_TRUE(runUntil([&] { return TerminalWatch::claudeOn(paneTty).has_value(); }, 30)) << pane();
    EXPECT_EQ(pane().find("usage: tarvish"), std::string::npos) << pane();

    // Another terminal (no tmux): Tarvish opens the folder in a tab with Claude Code.
    const std::string other = peer.root() + "/bakery";
    fs::create_directories(other);
    const auto tabs = bar(*app).numberAt("sessions").value_or(0);
    auto typed = Shell::runArgv({tool}, other, std::nullopt,
                                {{"HOME", peer.home()}, {"TARVISH_DIR", peer.home() + "/.tarvish"}, {"TMUX", ""},
                                 {"TMUX_PANE", ""}, {"TARVISH_SOCKET", ""},
                                 {"PATH", peer.home() + "/.local/bin:/usr/bin:/bin"}},
                                20);
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.out, "Opened " + other + " in Tarvish with Claude Code.\n");
    EXPECT_TRUE(runUntil([&] { return bar(*app).numberAt("sessions").value_or(0) == tabs + 1; }, 10)) << bar(*app).json();
}

// The new-project form names the folder it will make: "My-Site" is taken in ~/Documents, so the
// form says My-Site-2, which Start building makes.
TEST_F(EverydayJourneys, TheNewProjectFormNamesTheFolderItWillMake) {
    fs::create_directories(peer.home() + "/Documents/My-Site");
    auto app = launch();
    ASSERT_TRUE(app);
    auto mainWords = [&] {
        auto w = windowTitled(*app, "Tarvish");
        return w ? *w : JSONValue();
    };
    ASSERT_EQ(click(*app, "New project"), ok);
    ASSERT_TRUE(runUntil([&] {
        return app->ask(JSONValue::object({{"kind", "debug-windows"}, {"press", "Blank project"}})).find("no such button") ==
               std::string::npos;
    }, 10));
    ASSERT_TRUE(runUntil([&] { return shows(mainWords(), "Saved in ~/Documents/new-project"); }, 10)) << mainWords().json();
    // The name is typed where the form puts the keyboard: its first question.
    auto shown = shownWindow(mainTitle);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(runUntil([&] { return mainWords()["focus"] && mainWords()["focus"]->stringOr("type") == "GtkText"; }, 10))
        << mainWords().json();
    ASSERT_TRUE(xdotool({"type", "--window", shown->id, "--delay", "30", "My Site"}));
    EXPECT_TRUE(runUntil([&] { return shows(mainWords(), "Saved in ~/Documents/My-Site-2"); }, 10)) << mainWords().json();
    picture(*app, "new-project-taken-name");
}

// "See plans" on the offer to install Claude Code, with no web browser to open the page: the bar
// says so, with the address.
TEST_F(EverydayJourneys, SeePlansWithoutABrowserSaysSo) {
    // The offer is made only where Claude Code is not installed; a copy installed for the whole
    // machine is found whatever the home holds.
    for (const char* place : {"/usr/bin/claude", "/usr/local/bin/claude"})
        if (fs::exists(place)) GTEST_SKIP() << "Claude Code is installed for the whole machine at " << place;
    auto app = launch();
    ASSERT_TRUE(app);
    ASSERT_EQ(app->ask(JSONValue::object({{"kind", "debug-newtab"}, {"project", peer.project()}, {"command", "claude"}})), ok);
    ASSERT_TRUE(runUntil([&] { return click(*app, "See plans") == ok; }, 30)) << bar(*app).json();
    EXPECT_TRUE(runUntil([&] {
        return bar(*app).stringOr("toast").rfind("Couldn't open a web browser. The plans are at https://", 0) == 0;
    }, 10)) << bar(*app).json();
}

// Add a marketplace: a folder of this computer can be added; text that cannot be added says why
// the Add button is grey.
TEST_F(EverydayJourneys, AddAMarketplaceTakesAFolderAndSaysWhyOtherTextCannot) {
    const std::string market = peer.root() + "/my-market";
    fs::create_directories(market + "/.claude-plugin");
    // Claude Code is installed for this user: the window offers its tabs.
    fs::create_directories(peer.home() + "/.local/bin");
    fs::create_symlink(ClaudeCodePeer::executable(), peer.home() + "/.local/bin/claude");
    auto app = launch();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->activate("plugins"));
    ASSERT_TRUE(runUntil([&] { return shownWindow("^Claude Code Plugins$").has_value(); }, 20));
    ASSERT_TRUE(runUntil([&] {
        return app->ask(JSONValue::object({{"kind", "debug-windows"}, {"press", "Add a marketplace"}})).find("no such button") ==
               std::string::npos;
    }, 10));
    auto plugins = [&] { return windowTitled(*app, "Claude Code Plugins").value_or(JSONValue()); };
    ASSERT_TRUE(runUntil([&] { return plugins()["focus"] && plugins()["focus"]->stringOr("type") == "GtkText"; }, 10))
        << plugins().json();
    auto shown = shownWindow("^Claude Code Plugins$");
    ASSERT_TRUE(shown);
    const std::string why = "Type a GitHub name like owner/repo, a link, or a folder on this computer.";
    ASSERT_TRUE(xdotool({"type", "--window", shown->id, "--delay", "20", "two words"}));
    EXPECT_TRUE(runUntil([&] { return shows(plugins(), why); }, 10)) << plugins().json();
    ASSERT_TRUE(xdotool({"key", "--window", shown->id, "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(xdotool({"type", "--window", shown->id, "--delay", "20", market}));
    EXPECT_TRUE(runUntil([&] { return plugins()["focus"]->stringOr("text") == market && !shows(plugins(), why); }, 10))
        << plugins().json();
}

// The template cards of the new-project sheet show a picture of what each template makes, drawn
// when none was shipped or fetched: not an empty area.
TEST_F(EverydayJourneys, TemplateCardsShowAPictureOfWhatEachMakes) {
    auto app = launch();
    ASSERT_TRUE(app);
    ASSERT_EQ(click(*app, "New project"), ok);
    ASSERT_TRUE(runUntil([&] {
        return app->ask(JSONValue::object({{"kind", "debug-windows"}, {"press", "Start from a template"}})).find("no such button") ==
               std::string::npos;
    }, 10));
    auto mainWords = [&] { return windowTitled(*app, "Tarvish").value_or(JSONValue()); };
    ASSERT_TRUE(runUntil([&] { return shows(mainWords(), "Website") && shows(mainWords(), "Shop"); }, 10)) << mainWords().json();
    settle(0.5);
    const std::string path = picturesFolder() + "/everyday-template-cards.png";
    ASSERT_EQ(app->ask(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), ok);
    Png shot(path);
    ASSERT_TRUE(shot.ok());
    // Each drawing's accent, painted solid: the website's logo, the shop's cart, the app's chosen entry.
    for (unsigned accent : {0x5B8CFFu, 0xE0A36Bu, 0x7FB58Au})
        EXPECT_GT(shot.count(Rgb::hex(accent)), 200) << std::hex << accent;
}
