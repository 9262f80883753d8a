#include "ClaudeCodePeer.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"

namespace fs = std::filesystem;

namespace tarvish::test {
namespace {

// Must match CLAUDE_CODE_VERSION in tests/peers/install-claude-code.
constexpr const char* kVersion = "2.1.348";

std::string peersDir() { return std::string(TARVISH_SOURCE_DIR) + "/tests/peers"; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

bool onPath(const std::string& program) {
    return Shell::runArgv({program, program == "tmux" ? "-V" : "--version"}, std::nullopt, std::nullopt, {}, 20).status == 0;
}

struct Install {
    std::string executable;
    std::string why;     // empty when installed
    bool broken = false;  // the install failed for another reason than an unreachable registry
};

const Install& install() {
    static Install result;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!onPath("node")) {
            result.why = "Node.js is not installed (scripts/install-deps installs it).";
            return;
        }
        if (!onPath("tmux")) {
            result.why = "tmux is not installed (scripts/install-deps installs it).";
            return;
        }
        const char* dirEnv = std::getenv("TARVISH_CLAUDE_CODE_DIR");
        std::string dir = dirEnv && *dirEnv ? dirEnv : std::string(TARVISH_BUILD_DIR) + "/peers/claude-code";
        // The first test process installs it (about 300 MB); the script's lock makes the others
        // wait for that one and then find it in place.
        auto run = Shell::runArgv({peersDir() + "/install-claude-code", dir}, std::nullopt, std::nullopt, {}, 900);
        if (run.status == 0) {
            result.executable = lastLine(run.out);
            return;
        }
        result.why = "The real Claude Code command line could not be installed: " + lastLine(run.err);
        result.broken = run.status != 2;
    });
    return result;
}

}  // namespace

std::optional<std::string> ClaudeCodePeer::unavailable() {
    const auto& i = install();
    if (i.why.empty()) return std::nullopt;
    // An unreachable registry is a reason to skip; a failing install is a fault of ours.
    if (i.broken) ADD_FAILURE() << i.why;
    return i.why;
}

std::string ClaudeCodePeer::searchPath(const std::string& folder) {
    const char* path = std::getenv("PATH");
    return folder + ":" + fs::path(executable()).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::string ClaudeCodePeer::executable() { return install().executable; }

std::string ClaudeCodePeer::version() {
    const char* v = std::getenv("CLAUDE_CODE_VERSION");
    return v && *v ? v : kVersion;
}

ClaudeCodePeer::ClaudeCodePeer() : ClaudeCodePeer(Options{}) {}

ClaudeCodePeer::ClaudeCodePeer(Options options) : options_(std::move(options)) {
    std::string tmpl = (fs::temp_directory_path() / "tarvish-cc-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(tmpl).string();
    home_ = root_ + "/home";
    project_ = options_.project.empty() ? root_ + "/project" : options_.project;
    fs::create_directories(home_ + "/.claude");
    fs::create_directories(project_);
    fs::create_directories(root_ + "/tmp");
    project_ = fs::canonical(project_).string();
    static std::atomic<int> counter{0};
    socketName_ = "tarvish-cc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    apiKey_ = "sk-ant-api03-tarvish-test-key-000000000000000000000";

    // Onboarding done, the project folder trusted and the key approved, so that Claude Code
    // opens straight at its prompt. It recognises an approved key by its last 20 characters.
    auto claudeJson = JSONValue::object({
        {"hasCompletedOnboarding", true},
        {"projects", JSONValue::object({{project_, JSONValue::object({{"hasTrustDialogAccepted", true}})}})},
        {"customApiKeyResponses", JSONValue::object({{"approved", JSONValue::array({apiKey_.substr(apiKey_.size() - 20)})},
                                                     {"rejected", JSONValue::array({})}})},
    });
    std::ofstream(home_ + "/.claude.json") << claudeJson.json();
}

ClaudeCodePeer::~ClaudeCodePeer() {
    if (serverStarted_) tmux({"kill-server"});
    // Claude Code ends on the hang-up that kill-server sends; make sure of it before the folder goes.
    if (claudePid_ > 0) {
        bool gone = waitUntil([&] { return ::kill(claudePid_, 0) != 0; }, 3);
        if (!gone) ::kill(claudePid_, SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void ClaudeCodePeer::trust(const std::string& folder) const {
    const std::string file = home_ + "/.claude.json";
    auto claudeJson = JSONValue::parse(readText(file)).value_or(JSONValue::object({}));
    auto projects = claudeJson["projects"].value_or(JSONValue::object({}));
    projects = projects.with(folder, JSONValue::object({{"hasTrustDialogAccepted", true}}));
    std::ofstream(file) << claudeJson.with("projects", projects).json();
}

void ClaudeCodePeer::writeSettings(const JSONValue& settings) const {
    fs::create_directories(claudeDir());
    std::ofstream(claudeDir() + "/settings.json") << settings.pretty();
}

std::string ClaudeCodePeer::recordHookCommand(const std::string& file) {
    return Shell::quote(peersDir() + "/record-hook.js") + " " + Shell::quote(file);
}

JSONValue ClaudeCodePeer::recordingHooks(const std::string& file) {
    JSONValue::Object hooks;
    for (const char* event : {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop",
                              "SubagentStop", "Notification", "PermissionRequest", "PreCompact", "SessionEnd"}) {
        auto entry = JSONValue::object({{"type", "command"}, {"command", recordHookCommand(file)}});
        auto group = JSONValue::object({{"hooks", JSONValue::array({entry})}});
        std::string name = event;
        if (name == "PreToolUse" || name == "PostToolUse") group = group.with("matcher", "*");
        hooks[name] = JSONValue::array({group});
    }
    return JSONValue::object({{"hooks", JSONValue(hooks)}});
}

std::vector<std::string> ClaudeCodePeer::tmux(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"tmux", "-L", socketName_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Shell::runArgv(argv, std::nullopt, std::nullopt, {{"TMUX_TMPDIR", root_}}, 10);
    if (r.status != 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Status ClaudeCodePeer::tmuxRun(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"tmux", "-L", socketName_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Shell::runArgv(argv, std::nullopt, std::nullopt, {{"TMUX_TMPDIR", root_}}, 10);
    if (r.status != 0) return TarvishError("tmux " + args.front() + " failed: " + r.err);
    return okStatus();
}

std::map<std::string, std::string> ClaudeCodePeer::baseEnvironment() const {
    // Exactly this environment: nothing of the test process (or of a Claude Code session that
    // runs the tests) leaks into the peer.
    const char* path = std::getenv("PATH");
    const char* user = std::getenv("USER");
    std::map<std::string, std::string> env = {
        {"PATH", path ? path : "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", home_},
        {"USER", user ? user : "tester"},
        {"LOGNAME", user ? user : "tester"},
        {"SHELL", "/bin/bash"},
        {"LANG", "C.UTF-8"},
        {"TERM", "xterm-256color"},
        {"TMPDIR", root_ + "/tmp"},
        {"TMUX_TMPDIR", root_},
        // No update checks, telemetry or error reports: the run stays on this machine.
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        {"DISABLE_AUTOUPDATER", "1"},
    };
    if (auto p = options_.env.find("PATH"); p != options_.env.end()) env["PATH"] = p->second;
    return env;
}

Status ClaudeCodePeer::startServer() {
    if (serverStarted_) return okStatus();
    // The tmux server, and so everything it runs, gets exactly the base environment.
    std::vector<std::string> argv = {"env", "-i"};
    for (const auto& [k, v] : baseEnvironment()) argv.push_back(k + "=" + v);
    const std::string portFile = root_ + "/port";
    for (const std::string& a :
         {std::string("tmux"), std::string("-L"), socketName_, std::string("-f"), std::string("/dev/null"),
          std::string("new-session"), std::string("-d"), std::string("-s"), std::string("api"), std::string("-x"),
          std::string("100"), std::string("-y"), std::string("10"), std::string("--"), std::string("node"),
          peersDir() + "/messages-server.js", std::string("--port-file"), portFile, std::string("--log"),
          root_ + "/requests.jsonl"})
        argv.push_back(a);
    auto r = Shell::runArgv(argv, project_, std::nullopt, {}, 15);
    if (r.status != 0) return TarvishError("Couldn't start tmux: " + r.err);
    serverStarted_ = true;
    if (!waitUntil([&] { return fs::exists(portFile); }, 10))
        return TarvishError("The Messages server did not start.");
    port_ = std::stoi(readText(portFile));
    return okStatus();
}

std::map<std::string, std::string> ClaudeCodePeer::claudeVariables() const {
    std::map<std::string, std::string> env = options_.env;
    env["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port_);
    env["ANTHROPIC_API_KEY"] = apiKey_;
    return env;
}

std::vector<std::string> ClaudeCodePeer::claudeEnvironment() const {
    auto env = baseEnvironment();
    for (const auto& [k, v] : claudeVariables()) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

std::vector<std::string> ClaudeCodePeer::claudeArguments() const { return options_.args; }

Status ClaudeCodePeer::start(double timeoutSeconds) {
    if (claudePid_ > 0) return TarvishError("Claude Code was started already.");
    std::string claude = executable();
    if (claude.empty()) return TarvishError(unavailable().value_or("Claude Code is not installed."));
    if (auto s = startServer(); !s) return s;

    std::vector<std::string> session = {"new-session", "-d", "-s", "claude", "-x", std::to_string(options_.columns),
                                        "-y", std::to_string(options_.rows), "-c", project_};
    for (const auto& [k, v] : claudeVariables()) {
        session.push_back("-e");
        session.push_back(k + "=" + v);
    }
    session.push_back("--");
    session.push_back(claude);
    session.insert(session.end(), options_.args.begin(), options_.args.end());
    if (auto s = tmuxRun(session); !s) return s;
    auto pids = tmux({"list-panes", "-t", "=claude:", "-F", "#{pane_pid}"});
    if (!pids.empty()) claudePid_ = std::atoi(pids.front().c_str());

    if (!waitUntil([&] { return promptBoxShown(); }, timeoutSeconds))
        return TarvishError("Claude Code did not show its prompt. Screen:\n" + screen());
    return okStatus();
}

bool ClaudeCodePeer::promptBoxShown() const {
    // The input box: a line that starts with the prompt mark right under a rule of box lines.
    // (Dialogs show the same mark indented, in front of a choice.)
    std::istringstream in(screen());
    std::string previous;
    for (std::string line; std::getline(in, line); previous = line) {
        if (line.rfind("\u276F", 0) == 0 && previous.rfind("\u2500\u2500\u2500", 0) == 0) return true;
    }
    return false;
}

bool ClaudeCodePeer::running() const {
    return serverStarted_ && !tmux({"list-panes", "-t", "=claude:", "-F", "#{pane_pid}"}).empty();
}

Status ClaudeCodePeer::type(const std::string& text) {
    if (auto s = tmuxRun({"send-keys", "-t", "=claude:", "-l", text}); !s) return s;
    // Enter must come after the text has landed in the box, or it is taken as part of a paste.
    std::string tail = text.size() > 16 ? text.substr(text.size() - 16) : text;
    waitUntil([&] { return screen().find(tail) != std::string::npos; }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return key("Enter");
}

Status ClaudeCodePeer::key(const std::string& name) { return tmuxRun({"send-keys", "-t", "=claude:", name}); }

Status ClaudeCodePeer::prompt(const std::string& text, double timeoutSeconds) {
    const int before = finishedTurns();
    if (auto s = type(text); !s) return s;
    // Claude Code notes the end of each turn in the transcript (a turn_duration line) after the
    // Stop hooks have run. (Its session file turns "idle" a moment before that line, which is
    // too early to tell one turn's end from the next one's.)
    bool ended = waitUntil([&] { return finishedTurns() > before || !running(); }, timeoutSeconds);
    if (!running()) return TarvishError("Claude Code ended during the turn.");
    if (!ended) return TarvishError("The turn did not end in time. Screen:\n" + screen());
    return okStatus();
}

Status ClaudeCodePeer::exit(double timeoutSeconds) {
    if (!running()) return okStatus();
    if (auto s = type("/exit"); !s) return s;
    if (!waitUntil([&] { return !running(); }, timeoutSeconds))
        return TarvishError("Claude Code did not end. Screen:\n" + screen());
    return okStatus();
}

std::string ClaudeCodePeer::screen() const {
    std::string out;
    for (const auto& line : tmux({"capture-pane", "-p", "-t", "=claude:"})) out += line + "\n";
    return out;
}

std::vector<JSONValue> ClaudeCodePeer::requests() const { return readJsonLines(root_ + "/requests.jsonl"); }

std::optional<std::string> ClaudeCodePeer::transcriptPath() const {
    // The chat the running Claude Code has open, as its session file names it (another chat of
    // the project may have been written later: another Claude Code in the same home).
    if (claudePid_ > 0) {
        auto file = JSONValue::parse(readText(claudeDir() + "/sessions/" + std::to_string(claudePid_) + ".json"));
        const std::string id = file ? file->stringOr("sessionId") : "";
        std::string folder = file ? file->stringOr("cwd") : "";
        for (char& c : folder)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        const std::string path = claudeDir() + "/projects/" + folder + "/" + id + ".jsonl";
        std::error_code missing;
        if (!id.empty() && !folder.empty() && id.find('/') == std::string::npos && fs::exists(path, missing)) return path;
    }
    std::optional<std::string> newest;
    fs::file_time_type newestTime{};
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(claudeDir() + "/projects", ec)) {
        if (!dir.is_directory()) continue;
        for (const auto& f : fs::directory_iterator(dir.path(), ec)) {
            if (f.path().extension() != ".jsonl") continue;
            auto t = fs::last_write_time(f.path(), ec);
            if (!newest || t > newestTime) newest = f.path().string(), newestTime = t;
        }
    }
    return newest;
}

std::vector<JSONValue> ClaudeCodePeer::transcript() const {
    auto path = transcriptPath();
    return path ? readJsonLines(*path) : std::vector<JSONValue>{};
}

std::vector<JSONValue> ClaudeCodePeer::history() const { return readJsonLines(claudeDir() + "/history.jsonl"); }

int ClaudeCodePeer::finishedTurns() const {
    auto path = transcriptPath();
    if (!path) return 0;
    int turns = 0;
    std::ifstream in(*path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("turn_duration") == std::string::npos) continue;
        auto v = JSONValue::parse(line);
        if (v && v->stringOr("type") == "system" && v->stringOr("subtype") == "turn_duration") ++turns;
    }
    return turns;
}

bool ClaudeCodePeer::waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    return test::waitUntil(done, timeoutSeconds);
}

bool ClaudeCodePeer::turnMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds) {
    double next = 0;
    return MainQueue::runUntil(
        [&] {
            const double now = MainQueue::now();
            if (now < next) return false;
            next = now + 0.1;
            return done();
        },
        timeoutSeconds);
}

std::vector<JSONValue> ClaudeCodePeer::readJsonLines(const std::string& path) {
    std::vector<JSONValue> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (auto v = JSONValue::parse(line)) out.push_back(*v);
    }
    return out;
}

}  // namespace tarvish::test
