// Finding the `claude` executable where Linux installs put it. The main thread calls
// ClaudeBinary::find() when a new session is to start claude, so it only stats files; the one slow
// answer, the login shell's `command -v claude`, is asked on Background and kept here under a
// lock. nvm needs its own entry: a non-interactive shell stops in Debian's ~/.bashrc before
// nvm's lines, so the login shell does not know it either.
#include "platform/ClaudeBinary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish {
namespace fs = std::filesystem;

namespace {

constexpr double lookupTimeoutSeconds = 5;

std::mutex answerLock;
std::optional<std::string> answer;  // guarded by answerLock

bool executableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

// "v20.11.1" → {20, 11, 1}; anything that is not a version sorts first.
std::vector<long> versionOf(const std::string& name) {
    std::vector<long> parts;
    std::string rest = name.rfind('v', 0) == 0 ? name.substr(1) : name;
    std::stringstream in(rest);
    std::string piece;
    while (std::getline(in, piece, '.')) {
        char* end = nullptr;
        long n = std::strtol(piece.c_str(), &end, 10);
        if (piece.empty() || *end) return {};
        parts.push_back(n);
    }
    return parts;
}

// The nvm Node versions that hold an executable claude, newest first.
std::optional<std::string> newestNvmClaude(const std::string& nvmDir) {
    std::vector<std::pair<std::vector<long>, std::string>> versions;
    std::error_code ec;
    for (fs::directory_iterator it(nvmDir + "/versions/node", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        versions.emplace_back(versionOf(name), it->path().string() + "/bin/claude");
    }
    std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [version, path] : versions)
        if (executableFile(path)) return path;
    return std::nullopt;
}

}  // namespace

ClaudeSearch ClaudeSearch::current(const std::string& home) {
    ClaudeSearch s;
    s.home = home;
    s.npmPrefix = env("NPM_CONFIG_PREFIX");
    s.nvmDir = env("NVM_DIR");
    s.path = env("PATH").value_or("");
    s.loginShell = ClaudeBinary::loginShellAnswer();
    return s;
}

namespace ClaudeBinary {

std::optional<std::string> find() { return find(ClaudeSearch::current(Paths::home())); }

std::optional<std::string> find(const ClaudeSearch& s) {
    const std::string& home = s.home;
    std::vector<std::string> places = {home + "/.local/bin/claude", home + "/.claude/local/claude",
                                       "/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                       home + "/.npm-global/bin/claude"};
    if (s.npmPrefix) places.push_back(*s.npmPrefix + "/bin/claude");
    places.push_back("/usr/bin/claude");
    places.push_back("/home/linuxbrew/.linuxbrew/bin/claude");
    for (const auto& path : places)
        if (executableFile(path)) return path;

    if (auto nvm = newestNvmClaude(s.nvmDir.value_or(home + "/.nvm"))) return nvm;

    for (const auto& path : {home + "/.volta/bin/claude", home + "/.bun/bin/claude"})
        if (executableFile(path)) return path;

    std::stringstream dirs(s.path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && dir[0] == '/' && executableFile(dir + "/claude")) return dir + "/claude";

    if (s.loginShell && executableFile(*s.loginShell)) return s.loginShell;
    return std::nullopt;
}

void askLoginShell() { askLoginShell(Paths::home()); }

void askLoginShell(const std::string& home) {
    std::vector<std::string> argv = Shell::lookupShell();
    argv.insert(argv.end(), {"command -v claude", "tarvish"});
    ShellResult r = Shell::runArgv(argv, home, std::nullopt, {{"HOME", home}}, lookupTimeoutSeconds);
    // Start-up files may print before the answer: the last line is it. An alias or a function
    // answers with something that is not a path, which no argv can run.
    std::optional<std::string> found;
    std::stringstream lines(r.out);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    if (r.status == 0 && !last.empty() && last[0] == '/' && executableFile(last)) found = last;
    trace("plugins: login shell's claude " + (found ? *found : std::string("none")));
    std::lock_guard lock(answerLock);
    answer = found;
}

std::optional<std::string> loginShellAnswer() {
    std::lock_guard lock(answerLock);
    return answer;
}

void forgetLoginShellAnswer() {
    std::lock_guard lock(answerLock);
    answer.reset();
}

}  // namespace ClaudeBinary
}  // namespace tarvish
