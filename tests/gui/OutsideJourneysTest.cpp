// Claude Code in a tmux pane outside Tarvish, end to end: the application binary on the virtual
// display with its own session bus, the real Claude Code in the harness's private tmux server
// against the scripted Messages server. /tarvish runs `tarvish attach` through Claude Code's
// Bash tool; the bar comes up in a window of its own; its buttons type into the pane; the bar
// goes when the tmux server ends. The script drives the application through its debug socket.
// A tmux server that is stopped never holds the application's socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <future>
#include <regex>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/PeerApp.hpp"
#include "../support/TmuxServer.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "Png.hpp"
#include "app/HookInstall.hpp"
#include "bar/views/BarView.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

std::string sourceDir() { return TARVISH_SOURCE_DIR; }

// A line typed into the pane by a bar button: quotes, a backslash, a tmux key name and a shell
// substitution, all of which must arrive as typed.
const std::string literalLine = R"(Say "hi" \ C-c $(x) [[say Got it.]])";

// The application, with the same home and tmux folder as Claude Code, working in a folder of
// its own; asked to end by its process id when the test is over.
struct RunningApp {
    explicit RunningApp(const ClaudeCodePeer& peer) {
        const std::string other = peer.root() + "/elsewhere";
        fs::create_directories(other);
        pid = spawnPeerApp(other, peerAppEnvironment(peer));
        if (pid) debug = DebugSocket::waitFor(peer.home() + "/.tarvish/run", 30);
    }
    ~RunningApp() {
        if (pid) stopApp(pid);
    }
    GPid pid = 0;
    DebugSocket debug;
};

// The sockets of the peer's tmux servers, and the one whose pane has the terminal `tty`.
std::string socketWithPane(const ClaudeCodePeer& peer, const std::string& tty) {
    const std::string folder = peer.root() + "/tmux-" + std::to_string(::getuid());
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (fs::is_socket(e.status()) &&
            Shell::runArgv({"tmux", "-S", e.path().string(), "list-panes", "-a", "-F", "#{pane_tty}"}).out.find(tty) !=
                std::string::npos)
            return e.path().string();
    return "";
}

TEST(OutsideJourneys, SlashTarvishBringsABarWhoseButtonsTypeIntoThePaneUntilTmuxEnds) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ClaudeCodePeer::Options options;
    options.args = {"--permission-mode", "acceptEdits", "--allowedTools", "Bash"};
    options.env = {{"PATH", ClaudeCodePeer::searchPath(sourceDir() + "/resources/integration/bin")}};
    ClaudeCodePeer peer(options);
    HookInstall::installTerminalSetup(HookInstall::Places{peer.home(), sourceDir() + "/resources"});
    fs::create_directories(peer.home() + "/.tarvish");
    writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":["git"],"firstRunDone":true})");
    writeFile(peer.home() + "/.tarvish/buttons.json",
              JSONValue(JSONValue::Array{JSONValue::object(
                            {{"id", "say-literal"}, {"label", "Say literally"}, {"scope", "user"}, {"pinned", true},
                             {"action", JSONValue::object({{"type", "sendText"}, {"text", literalLine}, {"submit", true}})}})})
                  .json());
    ASSERT_TRUE(peer.start(60)) << peer.screen();
    // An older chat of the same project whose transcript was written last (another Claude Code of
    // the user's): the bar belongs to the chat in the pane all the same.
    std::string folderName = peer.project();
    for (char& c : folderName)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    const std::string olderChat = "99999999-8888-4777-8666-555555555555";
    const std::string olderTranscript = peer.home() + "/.claude/projects/" + folderName + "/" + olderChat + ".jsonl";
    writeFile(olderTranscript, R"({"type":"user","message":{"role":"user","content":"an older chat"}})" "\n");
    fs::last_write_time(olderTranscript, fs::file_time_type::clock::now() + std::chrono::hours(1));

    RunningApp running(peer);
    ASSERT_NE(running.pid, 0);
    DebugSocket& debug = running.debug;
    ASSERT_FALSE(debug.path.empty()) << "the application did not start";
    auto logged = [&](const std::string& text) { return appTrace(peer).find(text) != std::string::npos; };
    auto outside = [&](JSONValue::Object request) {
        request["session"] = JSONValue("outside");
        return debug.send(JSONValue(std::move(request)));
    };

    // /tarvish in the pane: Claude Code's Bash tool runs tarvish attach.
    ASSERT_TRUE(peer.prompt("/tarvish [[bash tarvish attach]]", 60)) << peer.screen();
    std::smatch found;
    const std::string text = appTrace(peer);
    ASSERT_TRUE(std::regex_search(text, found, std::regex("attach tty=(/dev/pts/[0-9]+) window=([0-9]+)"))) << text;
    const std::string title = "Tarvish \u2014 " + fs::path(peer.project()).filename().string();
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 3); }, 20));
    EXPECT_TRUE(runUntil([&] { return outside({{"kind", "debug-bar"}}).find("\"mode\":\"idle\"") != std::string::npos; }, 30));
    settle(0.8);
    // The bar stacks its items in the 560-wide window; widened to 900 it is one row. The
    // divider line over the bar shows where the bar begins.
    auto dividerRow = [&](const std::string& name) {
        const std::string path = picturesFolder() + "/" + name;
        EXPECT_EQ(debug.send(JSONValue::object({{"kind", "debug-window-snapshot"}, {"title", title}, {"path", path}})),
                  R"({"ok":true})");
        Png shot(path);
        for (int y = shot.height() - 1; y >= 0; --y)
            if (shot.countInRow(y, Rgb::hex(0x3A3A3A)) > shot.width() * 3 / 4) return std::pair{y, shot.height()};
        return std::pair{-1, shot.height()};
    };
    auto [narrowLine, narrowHeight] = dividerRow("outside-floating-bar.png");
    auto shown = shownWindow("^" + title + "$");
    ASSERT_TRUE(shown);
    EXPECT_LT(shown->width, 700);
    ASSERT_TRUE(xdotool({"windowsize", shown->id, "900", std::to_string(shown->height)}));
    ASSERT_TRUE(runUntil([&] { auto w = shownWindow("^" + title + "$"); return w && w->width == 900; }, 30));
    settle(0.8);
    auto [wideLine, wideHeight] = dividerRow("outside-floating-bar-wide.png");
    ASSERT_GT(narrowLine, 0);
    ASSERT_GT(wideLine, 0);
    EXPECT_NEAR(wideHeight - wideLine, (BarView::rowHeight + 1) * 2, 4) << "one row under the divider";
    EXPECT_GT(narrowHeight - narrowLine, wideHeight - wideLine) << "the narrow window's bar is stacked, taller";

    // 0.8 s after the attach the invite to move the chat opens; "Use in Terminal" keeps it there.
    const std::string invite = "Move this chat into Tarvish";
    EXPECT_TRUE(runUntil([&] { return logged("/tarvish: trigger session=") && logged("remembered=-"); }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return logged("/tarvish: invite shown over window " + found[2].str() + " "); }, 30))
        << appTrace(peer);
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$"}, 3); }, 20));
    settle(0.8);
    const std::string invitePicture = picturesFolder() + "/outside-invite.png";
    EXPECT_EQ(debug.send(JSONValue::object({{"kind", "debug-window-snapshot"}, {"title", invite}, {"path", invitePicture}})),
              R"({"ok":true})");
    EXPECT_TRUE(Png(invitePicture).ok());
    EXPECT_EQ(outside({{"kind", "debug-click"}, {"label", "Use in Terminal"}}), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return logged("/tarvish: chose terminal"); }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$"}, 1); }, 30));

    // The chooser answers the tool with the button pressed.
    auto chosen = std::async(std::launch::async, [&] {
        std::map<std::string, std::string> toolEnv{
            {"HOME", peer.home()}, {"TARVISH_DIR", peer.home() + "/.tarvish"}, {"TARVISH_SOCKET", ""}};
        return Shell::runArgv({sourceDir() + "/resources/integration/bin/tarvish", "choose"}, std::nullopt, std::nullopt,
                              toolEnv, 60)
            .out;
    });
    EXPECT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^Tarvish$"}, 2) &&
                                      outside({{"kind", "debug-click"}, {"label", "Split screen"}}) == R"({"ok":true})"; },
                         20));
    EXPECT_TRUE(runUntil([&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20));
    if (chosen.valid() && chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        EXPECT_EQ(chosen.get(), "{\"choice\":\"split\"}\n");
    }

    // A button types its line into the pane, literally, and Claude Code sends it as the user's turn.
    const size_t before = peer.requests().size();
    std::string escaped = JSONValue(literalLine).json();
    escaped = escaped.substr(1, escaped.size() - 2);
    EXPECT_TRUE(runUntil([&] { return outside({{"kind", "debug-click"}, {"label", "Say literally"}}) == R"({"ok":true})"; }, 20));
    EXPECT_TRUE(runUntil([&] {
        auto requests = peer.requests();
        for (size_t i = before; i < requests.size(); ++i)
            if (requests[i].json().find(escaped) != std::string::npos) return true;
        return false;
    }, 60)) << peer.screen();
    EXPECT_TRUE(runUntil([&] { return logged("typed to claude tty=" + found[1].str() + " chars="); }, 30));

    // Open in Tarvish: a tab resumes a fork of the chat, and the bar goes 5 s later.
    ASSERT_TRUE(runUntil([&] { return peer.transcriptPath().has_value(); }, 30));
    const std::string chat = fs::path(*peer.transcriptPath()).stem().string();
    ASSERT_EQ(debug.bar().numberAt("sessions"), std::optional<double>(2)) << "the first tab and the bar";
    EXPECT_EQ(outside({{"kind", "debug-click"}, {"label", "Open in Tarvish"}}), R"({"ok":true})");
    ASSERT_NE(chat, olderChat);
    EXPECT_TRUE(runUntil([&] { return logged("move to Tarvish: chat=" + chat.substr(0, 8) + " fork=true"); }, 30)) << appTrace(peer);
    // The tab runs the resuming command: its Claude Code writes a forked transcript.
    EXPECT_TRUE(runUntil([&] { return debug.bar().numberAt("sessions") == std::optional<double>(3); }, 30)) << debug.bar().json();
    EXPECT_TRUE(runUntil([&] { return logged("why=moved to Tarvish"); }, 15)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 1); }, 30));

    // /tarvish again brings a new bar for the same pane and the invite: "Launch Tarvish" moves the
    // chat into a tab, and the bar goes 5 s later.
    auto count = [&](const std::string& text) { return occurrences(appTrace(peer), text); };
    const int moves = count("move to Tarvish: chat=" + chat.substr(0, 8));
    const int gone = count("why=moved to Tarvish");
    ASSERT_TRUE(peer.prompt("/tarvish [[bash tarvish attach]]", 60)) << peer.screen();
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 3); }, 20));
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$"}, 3); }, 20));
    EXPECT_EQ(outside({{"kind", "debug-click"}, {"label", "Launch Tarvish"}}), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return logged("/tarvish: chose app"); }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return count("move to Tarvish: chat=" + chat.substr(0, 8)) == moves + 1; }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return debug.bar().numberAt("sessions") == std::optional<double>(4); }, 30)) << debug.bar().json();
    EXPECT_TRUE(runUntil([&] { return count("why=moved to Tarvish") == gone + 1; }, 15)) << appTrace(peer);

    // A third /tarvish: Escape in the invite closes it and leaves the chat where it is.
    ASSERT_TRUE(peer.prompt("/tarvish [[bash tarvish attach]]", 60)) << peer.screen();
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 3); }, 20));
    ASSERT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$"}, 3); }, 20));
    EXPECT_TRUE(runUntil([&] {
        xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$", "windowfocus", "--sync"}, 3);
        xdotool({"key", "Escape"});
        return runUntil([&] { return logged("/tarvish: closed"); }, 1);
    }, 20)) << appTrace(peer);
    EXPECT_FALSE(logged("/tarvish: chose terminal (remembered)")) << "nothing is remembered";
    EXPECT_TRUE(runUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + invite + "$"}, 1); }, 30));

    // The tmux server ends: the next press fails where the user sees it, and the bar goes.
    const std::string socket = socketWithPane(peer, found[1].str());
    ASSERT_FALSE(socket.empty());
    Shell::runArgv({"tmux", "-S", socket, "kill-server"});
    // The press races the application's own notice of the server's end: a press that reaches the
    // bar fails where the user sees it; one that comes after the bar went finds no outside session.
    const std::string pressed = outside({{"kind", "debug-click"}, {"label", "Say literally"}});
    if (pressed.find("no session") == std::string::npos)
        EXPECT_TRUE(runUntil([&] { return logged("typed to claude tty=" + found[1].str()) && logged("FAILED"); }, 30))
            << pressed << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return logged("why=terminal quit"); }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 1); }, 30));
    EXPECT_FALSE(logged("move to Tarvish: chat=" + olderChat.substr(0, 8))) << "the older chat never moved";

    // The tmux bar was used: closing the main window still ends the application, as it does
    // for anyone who never used one.
    auto defaults = JSONValue::parse(readFile(peer.home() + "/.config/tarvish/defaults.json"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->boolAt("terminalControlOK"), std::optional<bool>(true)) << defaults->json();
    EXPECT_EQ(debug.send(JSONValue::object({{"kind", "debug-close"}})), R"({"ok":true})");
    int status = 0;
    EXPECT_TRUE(runUntil([&] { return ::waitpid(running.pid, &status, WNOHANG) == running.pid; }, 30))
        << "still running with no window";
    if (WIFEXITED(status) || WIFSIGNALED(status)) running.pid = 0;
    EXPECT_TRUE(logged("app quitting")) << appTrace(peer);
}

// Claude Code started by hand in a pane a tmux client shows: the watcher finds it through /proc
// and brings a bar; the bar goes when the tmux server ends.
TEST(OutsideJourneys, TheWatcherFindsClaudeInThePaneInFrontUntilTmuxEnds) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ClaudeCodePeer peer;
    ASSERT_TRUE(peer.start(60)) << peer.screen();
    // The user allowed Tarvish to look at the terminal once before.
    fs::create_directories(peer.home() + "/.config/tarvish");
    writeFile(peer.home() + "/.config/tarvish/defaults.json", R"({"terminalControlOK":true})");
    fs::create_directories(peer.home() + "/.tarvish");
    writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":["git"],"firstRunDone":true})");

    std::string tty;
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] {
        for (const auto& e : fs::directory_iterator(peer.root() + "/tmux-" + std::to_string(::getuid())))
            if (fs::is_socket(e.status())) {
                auto out = Shell::runArgv({"tmux", "-S", e.path().string(), "list-panes", "-t", "claude", "-F", "#{pane_tty}"}).out;
                if (!out.empty()) tty = out.substr(0, out.find('\n'));
            }
        return !tty.empty();
    }, 30));
    const std::string socket = socketWithPane(peer, tty);
    ASSERT_FALSE(socket.empty());
    std::string pane = Shell::runArgv({"tmux", "-S", socket, "display-message", "-p", "-t", "claude", "#{pane_id}"}).out;
    pane = pane.substr(1, pane.find('\n') - 1);

    RunningApp running(peer);
    ASSERT_NE(running.pid, 0);
    ASSERT_FALSE(running.debug.path.empty()) << "the application did not start";
    auto logged = [&](const std::string& text) { return appTrace(peer).find(text) != std::string::npos; };
    settle(2);
    EXPECT_FALSE(logged("watch: claude in window")) << "no client shows the pane yet";

    // A client attaches to Claude Code's session through a terminal of the test's.
    struct winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    int master = -1;
    const pid_t client = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(client, 0);
    if (client == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::execlp("tmux", "tmux", "-S", socket.c_str(), "attach", "-t", "claude", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // What the client draws is read and dropped, so that it never waits to write.
    std::thread drain([master] {
        char buffer[4096];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    });
    struct EndClient {
        pid_t pid;
        int master;
        std::thread& drain;
        ~EndClient() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            ::close(master);
            drain.join();
        }
    } endClient{client, master, drain};

    EXPECT_TRUE(runUntil([&] { return logged("watch: claude in window " + pane); }, 30)) << appTrace(peer);
    const std::string title = "Tarvish \u2014 " + fs::path(peer.project()).filename().string();
    EXPECT_TRUE(runUntil([&] { return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 3); }, 20));
    EXPECT_TRUE(runUntil([&] { return logged("attach tty=" + tty + " window=" + pane); }, 30)) << appTrace(peer);

    Shell::runArgv({"tmux", "-S", socket, "kill-server"});
    EXPECT_TRUE(runUntil([&] { return logged("why=terminal quit"); }, 30)) << appTrace(peer);
    EXPECT_TRUE(runUntil([&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, 1); }, 30));
}

// A tmux server that stops answering (kill -STOP) never holds the application: the watcher's
// and the bar's looks at tmux run off the main thread, so the socket's ping still answers at
// once while every tmux call waits for its limit. The server is one of the test's.
TEST(OutsideJourneys, AStoppedTmuxServerNeverHoldsTheWindow) {
    ensureGtk();
    test::TempDir home;
    fs::create_directories(home.path() + "/.config/tarvish");
    writeFile(home.path() + "/.config/tarvish/defaults.json", R"({"terminalControlOK":true})");
    TmuxServer server("stopped", {"sleep", "600"});
    ASSERT_TRUE(server.ok());
    // Someone looks at the pane, so that the watcher asks the server every second too.
    TmuxServer looker("stopped-looker", {"env", "-u", "TMUX", "tmux", "-S", server.socket(), "attach"});
    ASSERT_TRUE(looker.ok());

    std::vector<std::string> env =
        environmentWithout({"HOME=", "TARVISH_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "DBUS_SESSION_BUS_ADDRESS="});
    env.push_back("HOME=" + home.path());
    std::string why;
    const GPid pid = spawnApp({"dbus-run-session", "--", std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--attach-only"},
                              env, home.path(), &why);
    ASSERT_NE(pid, 0) << why;
    struct End {
        GPid pid;
        ~End() { stopApp(pid); }
    } end{pid};
    std::string socket;
    auto ping = [&] { return askSocket(socket, R"({"kind":"ping"})"); };
    ASSERT_TRUE(runUntil([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home.path() + "/.tarvish/run", ec))
            if (e.path().extension() == ".sock") socket = e.path().string();
        return !socket.empty() && ping().find("\"ok\"") != std::string::npos;
    }, 30)) << "the application did not answer";

    const std::string attached = askSocket(
        socket, JSONValue::object({{"kind", "attach"}, {"bundleId", "tmux"}, {"tty", server.pane("#{pane_tty}")},
                                   {"socket", server.socket()}, {"cwd", home.path()}, {"arrange", "auto"}})
                    .json());
    ASSERT_NE(attached.find("\"ok\""), std::string::npos) << attached;

    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server.pid()};
    // Long enough for several looks of the watcher (every second) and the bar (every 2 s), each
    // of which waits the whole 3 s tmux limit.
    std::vector<double> took;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until) {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = ping();
        took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_NE(answer.find("\"ok\""), std::string::npos) << answer;
        settle(0.1);
    }
    std::sort(took.begin(), took.end());
    ASSERT_FALSE(took.empty());
    // A main thread that waited on the stopped tmux would hold pings for its whole 3 s limit, again
    // and again: no ping waits that long, and most come back at once (a busy machine may hold a few).
    EXPECT_LT(took.back(), 3.0) << "the slowest ping";
    EXPECT_LT(took[took.size() / 2], 1.0) << "the median ping";
}

}  // namespace
