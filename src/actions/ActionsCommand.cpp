// Running a bar button's command line: in a new tab, typed into the session, or in the
// background with its output reported. The line is the job: it runs through the login shell
// as the button holds it. Administrator rights go through sudo's own password program (ours),
// so only the parts written with sudo run as root.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "actions/ActionsParts.hpp"
#include "actions/Credentials.hpp"
#include "actions/Withheld.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"

namespace tarvish::Actions {
namespace {

using Parts::success;
using Env = std::map<std::string, std::string>;

constexpr const char* loginPrefix = "tarvish-login ";
constexpr const char* askpassName = "tarvish-askpass";

// Replaces every keyring value given to the command in what it printed, so that a command that
// prints its environment does not put a key on the bar or into the core script.
std::string masked(std::string text, const Env& secrets) {
    for (const auto& [name, value] : secrets) text = Withheld::from(std::move(text), value);
    return text;
}

std::string lastLine(const std::string& text) {
    std::string last;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (!line.empty()) last = line;
        start = nl + 1;
    }
    return last;
}

struct Command {
    std::string command;
    std::string dir;
    std::string destination;
    std::string sessionId;
    Env env;
};

void inSession(ActionHost& host, const std::string& command) {
    // Claude Code runs here: the command goes through its shell mode; else the shell gets it.
    if (host.claudeActive())
        host.typeShellCommand(command);
    else
        host.typeKeys(command + "\r");
    host.focus();
}

void inBackground(Command c, Env secrets, std::weak_ptr<ActionHost> weakHost, Done done) {
    Background::run([c = std::move(c), secrets = std::move(secrets), weakHost, done = std::move(done)]() mutable {
        std::string line = c.command;
        if (auto elevated = withAskpass(c.command)) {
            line = *elevated;
            c.env["SUDO_ASKPASS"] = askpassProgram();
            // The password window shows which command asks for the rights.
            c.env["TARVISH_ASKPASS_COMMAND"] = c.command;
        }
        double timeout = c.command.rfind(loginPrefix, 0) == 0 ? loginTimeout : backgroundTimeout;
        ShellResult result = Shell::run(line, c.dir, std::nullopt, c.env, timeout);
        MainQueue::post([c, secrets, weakHost, result, timeout, done = std::move(done)] {
            std::string printed = masked(Text::trim(result.out + "\n" + result.err), secrets);
            if (auto host = weakHost.lock())
                if (CoreEngine* engine = host->engine()) engine->output(c.sessionId, printed + "\n");
            if (result.status != 0) {
                if (!printed.empty()) return done(TarvishError(Text::prefix(printed, shownOutput)));
                if (result.timedOut)
                    return done(TarvishError("The command ran longer than " + std::to_string(int(timeout / 60)) +
                                             " minutes and was stopped."));
                return done(TarvishError("Command failed (" + std::to_string(result.status) + ")"));
            }
            std::string last = lastLine(printed);
            done(success(last.empty() ? std::string("Done") : last));
        });
    });
}

void start(Command c, ActionHost& host, Done done) {
    auto tab = host.tab();
    if (!tab) return done(TarvishError("This tab is closed."));
    if (c.command.empty()) return done(TarvishError("Empty command"));
    struct stat st {};
    if (::stat(c.dir.c_str(), &st) != 0) return done(TarvishError("Directory not found: " + c.dir));
    // An outside terminal is not ours to type a command into or to open a tab beside.
    if (tab->outside && (c.destination == ActionRecord::inSession || c.destination == ActionRecord::newTerminal))
        c.destination = ActionRecord::background;
    if (c.destination == ActionRecord::inSession) {
        inSession(host, c.command);
        return done(success());
    }
    if (c.destination == ActionRecord::background) {
        Env secrets = c.env;
        c.env["TARVISH_SOCKET"] = host.socketPath();
        c.env["TARVISH_SESSION"] = tab->id;
        return inBackground(std::move(c), std::move(secrets), host.weakHost(), std::move(done));
    }
    if (tab->outside && c.env.empty() && host.openOutside(c.command, c.dir)) return done(success());
    host.openTab(c.dir, c.command, c.env);
    done(success());
}

}  // namespace

std::optional<std::string> withAskpass(const std::string& command) {
    // sudo where a command starts: the line's start (after blanks), or after ; & | ( or a line
    // break and blanks. "echo sudo" is an argument, not a command, and stays as it is.
    static const std::regex sudo(R"((^[ \t]*|[;&|(\n][ \t]*)sudo([ \t]))");
    if (!std::regex_search(command, sudo)) return std::nullopt;
    return std::regex_replace(command, sudo, "$1sudo -A$2");
}

std::string askpassProgram() {
    std::string exe = Paths::executablePath();
    std::string beside = exe.substr(0, exe.find_last_of('/') + 1) + askpassName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    gchar* found = g_find_program_in_path(askpassName);
    std::string path = found ? found : beside;
    g_free(found);
    return path;
}

namespace Parts {

void runCommand(const ActionRecord& action, const std::optional<BarItem>& item, ActionHost& host, Done done) {
    auto tab = host.tab();
    if (!tab) return done(TarvishError("This tab is closed."));
    Command c;
    c.command = action.command.value_or("");
    c.dir = absolute(action.cwd.value_or(tab->project), tab->project);
    c.destination = action.runsIn();
    c.sessionId = tab->id;
    std::weak_ptr<ActionHost> weakHost = host.weakHost();
    // The tool's keys come first, from the keyring, before anything else is looked at.
    std::string tool = item && item->buttonId ? toolOfButtonId(*item->buttonId) : std::string();
    std::vector<std::string> names;
    static const std::regex variableName("[A-Za-z_][A-Za-z0-9_]*");
    if (!tool.empty())
        for (auto& name : host.engine()->toolSecrets(tool))
            if (std::regex_match(name, variableName)) names.push_back(std::move(name));
    Credentials::environment(names, [c = std::move(c), weakHost, done = std::move(done)](Env env) mutable {
        auto host = weakHost.lock();
        if (!host) return done(TarvishError("This tab is closed."));
        c.env = std::move(env);
        start(std::move(c), *host, std::move(done));
    });
}

}  // namespace Parts
}  // namespace tarvish::Actions
