// tarvish: the hook command-line tool. Claude Code's hook entries run it with a subcommand
// (hook-start, hook-end, hook-context, hook-gate, hook-notice) and the hook's JSON on standard input; it
// forwards the hook to the running application through the Unix socket named by TARVISH_SOCKET
// and prints the application's answer where Claude Code reads the hook's output.
//
// Outside a Tarvish tab (no TARVISH_SOCKET, no application listening, no answer) a hook
// subcommand exits 0 at once and prints nothing: Claude Code must never be slowed or blocked
// by a missing application. TARVISH_DISABLE=1 (the application's own `claude -p` runs) does the
// same. Typed alone, it brings Tarvish up around the terminal and starts Claude Code (runStart).
// More subcommands serve Claude, people and scripts: the bar commands (ask, propose,
// propose-batch, suggest, step, bar, open-session, update; BarCommands.hpp), `share` for
// Claude's requests to show a guest part of the project, `ping`, `send <json>` for any request,
// `attach` and `choose` for the /tarvish slash command in a tmux pane outside Tarvish, and
// `help [command]`.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AttachCommand.hpp"
#include "BarCommands.hpp"
#include "HookRequest.hpp"
#include "ShareCommand.hpp"
#include "SocketClient.hpp"
#include "platform/JSONValue.hpp"

namespace {

using namespace std::chrono_literals;
using tarvish::JSONValue;

constexpr auto connectTimeout = 1000ms;
// The application closes a notice's connection as soon as it has read the notice, busy or not;
// the bound only matters when its socket thread is slow to read a large hook payload under load.
constexpr auto noticeTimeout = 2000ms;
// The application waits up to 600 s for the user (a question, a mention round); a little more
// here so that its own bound decides.
constexpr auto answerTimeout = 605s;
// The gate is answered at once by design and Claude Code waits for it before every tool call, so
// all of hook-gate (its notice included) gets this much; no answer in time means "allow".
constexpr auto gateBudget = 4000ms;
// The application reads at most this much of one request.
constexpr std::size_t maxInputBytes = 4'000'000;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string readStandardInput() {
    std::string text;
    if (::isatty(STDIN_FILENO)) return text;  // run by hand: no hook JSON to wait for
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxInputBytes) break;
    }
    return text;
}

// The device of the controlling terminal: a standard stream's terminal name, else the
// terminal number in /proc/self/stat (hooks run with their streams on pipes).
std::string controllingTerminal() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (const char* name = ::ttyname(fd)) return name;
    }
    int f = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (f < 0) return "";
    char buf[1024];
    ssize_t n = ::read(f, buf, sizeof buf - 1);
    ::close(f);
    if (n <= 0) return "";
    buf[n] = 0;
    // Fields after the command name, which is in parentheses and may hold blanks.
    const char* rest = std::strrchr(buf, ')');
    if (!rest) return "";
    char state;
    int ppid, pgrp, session, ttyNr;
    if (std::sscanf(rest + 1, " %c %d %d %d %d", &state, &ppid, &pgrp, &session, &ttyNr) != 5 || ttyNr == 0) return "";
    unsigned major = (static_cast<unsigned>(ttyNr) >> 8) & 0xfff;
    unsigned minor = (static_cast<unsigned>(ttyNr) & 0xff) | ((static_cast<unsigned>(ttyNr) >> 12) & 0xfff00);
    if (major >= 136 && major <= 143) return "/dev/pts/" + std::to_string((major - 136) * 256 + minor);
    if (major == 4 && minor < 64) return "/dev/tty" + std::to_string(minor);
    return "";
}

void printAnswer(const std::string& answer) {
    // A blank answer means "nothing to say": Claude Code would read even a lone newline as
    // output of the hook, so nothing is printed.
    if (answer.find_first_not_of(" \t\r") == std::string::npos) return;
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// On x86-64 the hooks normally run in quick/QuickHook.cpp before main() is reached; this is the
// way for the hooks it hands on (and on other processors). A change here goes there as well.
int runHook(tarvish::tool::Subcommand sub) {
    std::string socket = env("TARVISH_SOCKET");
    if (socket.empty() || env("TARVISH_DISABLE") == "1") return 0;
    std::string input = readStandardInput();
    std::string tty = sub == tarvish::tool::Subcommand::hookContext ? controllingTerminal() : "";
    using std::chrono::milliseconds;
    const auto started = std::chrono::steady_clock::now();
    const bool gate = sub == tarvish::tool::Subcommand::hookGate;
    // Sends one request within the time left; none when the gate's budget is spent.
    auto send = [&](const tarvish::tool::Request& request) -> std::optional<tarvish::tool::Exchange> {
        milliseconds connect = connectTimeout;
        milliseconds answer = request.wantsAnswer ? milliseconds(answerTimeout) : noticeTimeout;
        if (gate) {
            auto left = gateBudget - std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
            if (left <= 0ms) return std::nullopt;  // out of time: allow
            connect = std::min(connect, left);
            answer = std::min(answer, left);
        }
        return tarvish::tool::exchange(socket, request.line, connect, answer);
    };
    const auto requests = tarvish::tool::requestsFor(sub, env("TARVISH_SESSION"), input, tty);
    // The notice and the request after it go on one connection; an application from before
    // joined requests refuses the kind without acting on it, and gets the two one by one.
    if (auto one = tarvish::tool::joined(requests)) {
        auto result = send(*one);
        if (!result || !result->connected) return 0;
        if (!tarvish::tool::unknownKind(result->answer)) {
            if (result->answer) printAnswer(*result->answer);
            return 0;
        }
    }
    for (const auto& request : requests) {
        auto result = send(request);
        if (!result || !result->connected) return 0;  // out of time, or no application behind the socket
        if (request.wantsAnswer && result->answer) printAnswer(*result->answer);
    }
    return 0;
}

// Sends one request to the application at the socket and prints its answer; for people and
// scripts, so a missing application is reported.
int exchangeAndPrint(const std::string& socket, const JSONValue& request) {
    auto result = tarvish::tool::exchange(socket, request.json(), connectTimeout, answerTimeout);
    if (!result.connected) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running at %s\n", socket.c_str());
        return 1;
    }
    if (result.answer) printAnswer(*result.answer);
    return 0;
}

// `ping` and `send`, from a Tarvish tab.
int runRequest(JSONValue request) {
    std::string socket = env("TARVISH_SOCKET");
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: not inside a Tarvish tab (TARVISH_SOCKET is not set)\n");
        return 1;
    }
    if (!request["txSession"]) request = request.with("txSession", env("TARVISH_SESSION"));
    return exchangeAndPrint(socket, request);
}

// `share`: prints the application's sentence; exits 0 only when the part was shared.
int runShare(const std::vector<std::string>& args) {
    std::string socket = env("TARVISH_SOCKET");
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: not inside a Tarvish tab (TARVISH_SOCKET is not set)\n");
        return 1;
    }
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : env("PWD");
    std::string problem;
    auto request = tarvish::tool::shareRequest(args, here, env("TARVISH_SESSION"), problem);
    if (!request) {
        std::fprintf(stderr, "tarvish: %s\n", problem.c_str());
        return 2;
    }
    auto result = tarvish::tool::exchange(socket, request->json(), connectTimeout, answerTimeout);
    if (!result.connected) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running at %s\n", socket.c_str());
        return 1;
    }
    auto outcome = tarvish::tool::shareOutcome(result.answer);
    printAnswer(outcome.message);
    return outcome.shared ? 0 : 1;
}

// The application's socket for a terminal that is not one of its tabs: TARVISH_SOCKET when set,
// else the newest live one of this user.
std::string appSocket() {
    std::string socket = env("TARVISH_SOCKET");
    if (!socket.empty()) return socket;
    std::string data = env("TARVISH_DIR");
    if (data.empty()) data = env("HOME") + "/.tarvish";
    return tarvish::tool::findAppSocket(data + "/run", "/tmp", ::getuid()).value_or("");
}

// Sends one request to the application found by appSocket and prints its answer.
int runOutside(const JSONValue& request) {
    const std::string socket = appSocket();
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running\n");
        return 1;
    }
    return exchangeAndPrint(socket, request);
}

// `attach`: a bar for the Claude Code chat in this tmux pane. Exits 0 only when the bar came;
// otherwise the application's sentence goes to the error stream.
int runAttach() {
    auto pane = tarvish::tool::tmuxPane(env("TMUX"), env("TMUX_PANE"));
    if (!pane) {
        std::fprintf(stderr, "tarvish: this chat does not run in tmux\n");
        return 1;
    }
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : env("PWD");
    const std::string socket = appSocket();
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running\n");
        return 1;
    }
    const JSONValue request = JSONValue::object({{"kind", "attach"}, {"bundleId", "tmux"}, {"cwd", here}, {"tty", pane->tty},
                                                 {"socket", pane->socket}, {"follow", true}, {"arrange", "auto"}});
    auto result = tarvish::tool::exchange(socket, request.json(), connectTimeout, answerTimeout);
    if (!result.connected) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running at %s\n", socket.c_str());
        return 1;
    }
    if (result.answer) printAnswer(*result.answer);
    auto answer = result.answer ? JSONValue::parse(*result.answer) : std::nullopt;
    if (answer && answer->stringOr("status") == "ok") return 0;
    std::string why = "no bar came for this chat";
    if (answer)
        if (auto errors = (*answer)["errors"]; errors && errors->arrayItems() && !errors->arrayItems()->empty())
            why = errors->arrayItems()->front().string().value_or(why);
    std::fprintf(stderr, "tarvish: %s\n", why.c_str());
    return 1;
}

// Starts Claude Code in this terminal in place of the tool; returns only when it could not.
int startClaude() {
    char claude[] = "claude";
    char* args[] = {claude, nullptr};
    ::execvp(claude, args);
    std::fprintf(stderr, "tarvish: couldn't start claude: %s\n", std::strerror(errno));
    return 127;
}

// `tarvish` alone, typed in a terminal: Tarvish comes up around it and Claude Code starts. In a
// Tarvish tab, Claude Code starts in the tab. In a tmux pane, a Tarvish bar is put under the pane
// and Claude Code starts in it. Any other terminal cannot carry a bar: Tarvish opens this folder
// in a tab of its own with Claude Code there.
int runStart() {
    if (!env("TARVISH_SOCKET").empty()) return startClaude();
    const std::string socket = appSocket();
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running. Open Tarvish, then type tarvish again.\n");
        return 1;
    }
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : env("PWD");
    const bool inTmux = !env("TMUX").empty() && !env("TMUX_PANE").empty();
    auto pane = inTmux ? tarvish::tool::tmuxPane(env("TMUX"), env("TMUX_PANE")) : std::nullopt;
    JSONValue request = pane ? JSONValue::object({{"kind", "attach"}, {"bundleId", "tmux"}, {"cwd", here}, {"tty", pane->tty},
                                                  {"socket", pane->socket}, {"follow", true}, {"arrange", "auto"}})
                             : JSONValue::object({{"kind", "open-session"}, {"cwd", here}});
    auto result = tarvish::tool::exchange(socket, request.json(), connectTimeout, answerTimeout);
    if (!result.connected) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running. Open Tarvish, then type tarvish again.\n");
        return 1;
    }
    auto answer = result.answer ? JSONValue::parse(*result.answer) : std::nullopt;
    if (!answer || answer->stringOr("status") != "ok") {
        std::string why = "Tarvish did not answer";
        if (answer)
            if (auto errors = (*answer)["errors"]; errors && errors->arrayItems() && !errors->arrayItems()->empty())
                why = (*errors->arrayItems())[0].stringOr(why);
        std::fprintf(stderr, "tarvish: %s\n", why.c_str());
        return 1;
    }
    if (pane) return startClaude();
    std::printf("Opened %s in Tarvish with Claude Code.\n", here.c_str());
    return 0;
}

int usage() {
    std::fputs(tarvish::tool::helpText("")->c_str(), stderr);
    return 2;
}

// `help [command]`: to standard output, as asked for.
int runHelp(const std::vector<std::string>& args) {
    const std::string name = args.empty() ? "" : args[0];
    auto text = tarvish::tool::helpText(name);
    if (!text) {
        std::fprintf(stderr, "tarvish: no command %s (run `tarvish help` for the list)\n", name.c_str());
        return 2;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
}

// A bar command from a Tarvish tab: prints the application's answer line; exits 0 when the
// request did what it asked (answerSucceeded), 1 when it was refused or went unanswered.
int runBarCommand(const std::string& name, const std::vector<std::string>& args) {
    std::string socket = env("TARVISH_SOCKET");
    if (socket.empty()) {
        std::fprintf(stderr, "tarvish: not inside a Tarvish tab (TARVISH_SOCKET is not set)\n");
        return 1;
    }
    char cwd[4096];
    tarvish::tool::CommandContext context{::getcwd(cwd, sizeof cwd) ? cwd : env("PWD"), env("TARVISH_SESSION"),
                                          readStandardInput};
    std::string problem;
    auto request = tarvish::tool::barRequest(name, args, context, problem);
    if (!request) {
        std::fprintf(stderr, "tarvish %s: %s (run `tarvish help %s`)\n", name.c_str(), problem.c_str(), name.c_str());
        return 2;
    }
    auto result = tarvish::tool::exchange(socket, request->json(), connectTimeout, answerTimeout);
    if (!result.connected) {
        std::fprintf(stderr, "tarvish: Tarvish isn't running at %s\n", socket.c_str());
        return 1;
    }
    if (result.answer) printAnswer(*result.answer);
    return tarvish::tool::answerSucceeded(name, result.answer) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return runStart();
    std::string command = argv[1];
    if (auto sub = tarvish::tool::parseSubcommand(command)) return runHook(*sub);
    if (command == "ping") return runRequest(JSONValue::object({{"kind", "ping"}}));
    if (command == "attach") return runAttach();
    if (command == "choose") return runOutside(JSONValue::object({{"kind", "choose"}}));
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "help" || command == "--help" || command == "-h") return runHelp(rest);
    if (tarvish::tool::isBarCommand(command)) return runBarCommand(command, rest);
    if (command == "share") return runShare(std::vector<std::string>(argv + 2, argv + argc));
    if (command == "send") {
        std::string text = argc > 2 ? argv[2] : readStandardInput();
        auto request = JSONValue::parse(text);
        if (!request || !request->isObject()) {
            std::fprintf(stderr, "tarvish: the request must be one JSON object\n");
            return 2;
        }
        return runRequest(*request);
    }
    std::fprintf(stderr, "tarvish: unknown command %s\n", command.c_str());
    return usage();
}
