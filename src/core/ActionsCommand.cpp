// Running a bar button's command line: in a new tab, typed into the session, or in the
// background with its output reported. The line is the job: it runs through the login shell
// as the button holds it. Administrator rights go through sudo's own password program (ours),
// so only the parts written with sudo run as root.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "app/AppState.hpp"
#include "core/ActionsParts.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/Credentials.hpp"
#include "outside/DetachedTarget.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::Actions {
namespace {

using Parts::success;
using Env = std::map<std::string, std::string>;

constexpr double bangToPasteSeconds = 0.15;
constexpr double pasteToReturnSeconds = 0.1;
constexpr double submitAsideSeconds = 0.3;
constexpr const char* loginPrefix = "tarvish-login ";
constexpr const char* askpassName = "tarvish-askpass";
// Values shorter than this are not masked in output: they would mask ordinary words.
constexpr size_t maskedValueLength = 4;

// Replaces every keyring value given to the command in what it printed, so that a command that
// prints its environment does not put a key on the bar or into the core script.
std::string masked(std::string text, const Env& secrets) {
    for (const auto& [name, value] : secrets) {
        if (value.size() < maskedValueLength) continue;
        for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at))
            text.replace(at, value.size(), "•••");
    }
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

std::string toolOf(const std::optional<BarItem>& item) {
    if (!item || !item->buttonId) return {};
    const std::string& id = *item->buttonId;
    size_t start = 0;
    while (start <= id.size()) {
        size_t dot = id.find('.', start);
        if (dot == std::string::npos) dot = id.size();
        if (dot > start) return id.substr(start, dot - start);
        start = dot + 1;
    }
    return {};
}

struct Command {
    std::string command;
    std::string dir;
    std::string destination;
    std::string sessionId;
    Env env;
};

void inSession(Session& session, AppState& app, const std::string& command) {
    auto bar = app.bars.get().find(session.id);
    if (bar != app.bars.get().end() && bar->second.claudeActive) {
        // Claude Code runs here: "!" switches its input to a shell command, then the command.
        std::weak_ptr<Session> weak = session.weak_from_this();
        session.submitAside(submitAsideSeconds, [weak, command] {
            auto s = weak.lock();
            if (!s) return;
            type(*s, "!");
            MainQueue::afterDetached(bangToPasteSeconds, [weak, command] {
                auto s = weak.lock();
                if (!s) return;
                s->paste(command);
                if (s->detached) return;
                MainQueue::afterDetached(pasteToReturnSeconds, [weak] {
                    if (auto s = weak.lock()) type(*s, "\r");
                });
            });
        });
    } else {
        type(session, command + "\r");
    }
    focus(session);
}

void inBackground(Command c, Env secrets, std::weak_ptr<AppState> weakApp, Done done) {
    Background::run([c = std::move(c), secrets = std::move(secrets), weakApp, done = std::move(done)]() mutable {
        std::string line = c.command;
        if (auto elevated = withAskpass(c.command)) {
            line = *elevated;
            c.env["SUDO_ASKPASS"] = askpassProgram();
            // The password window shows which command asks for the rights.
            c.env["TARVISH_ASKPASS_COMMAND"] = c.command;
        }
        double timeout = c.command.rfind(loginPrefix, 0) == 0 ? loginTimeout : backgroundTimeout;
        ShellResult result = Shell::run(line, c.dir, std::nullopt, c.env, timeout);
        MainQueue::post([c, secrets, weakApp, result, timeout, done = std::move(done)] {
            std::string printed = masked(Text::trim(result.out + "\n" + result.err), secrets);
            if (auto app = weakApp.lock()) app->engine().output(c.sessionId, printed + "\n");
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

void start(Command c, SessionUI& ui, Done done) {
    auto session = ui.session.lock();
    auto app = ui.app.lock();
    if (!session || !app) return done(TarvishError("This tab is closed."));
    if (c.command.empty()) return done(TarvishError("Empty command"));
    struct stat st {};
    if (::stat(c.dir.c_str(), &st) != 0) return done(TarvishError("Directory not found: " + c.dir));
    if (session->detached && (c.destination == "session" || c.destination == "newTerminal")) c.destination = "background";
    if (c.destination == "session") {
        inSession(*session, *app, c.command);
        return done(success());
    }
    if (c.destination == "background") {
        Env secrets = c.env;
        c.env["TARVISH_SOCKET"] = app->socketPath();
        c.env["TARVISH_SESSION"] = session->id;
        return inBackground(std::move(c), std::move(secrets), app, std::move(done));
    }
    if (session->detached && c.env.empty() && session->detached->openCommand(c.command, c.dir)) return done(success());
    app->newSession(c.dir, c.command, c.env);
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

void runCommand(const JSONValue& action, const std::optional<BarItem>& item, SessionUI& ui, Done done) {
    auto session = ui.session.lock();
    auto app = ui.app.lock();
    if (!session || !app) return done(TarvishError("This tab is closed."));
    Command c;
    c.command = action.stringOr("command");
    c.dir = absolute(action.stringAt("cwd").value_or(session->project), *session);
    c.destination = action.stringAt("destination").value_or("newTerminal");
    c.sessionId = session->id;
    std::weak_ptr<SessionUI> weakUi = ui.weak_from_this();
    // The tool's keys come first, from the keyring, before anything else is looked at.
    std::string tool = toolOf(item);
    std::vector<std::string> names;
    static const std::regex variableName("[A-Za-z_][A-Za-z0-9_]*");
    if (!tool.empty())
        for (auto& name : app->engine().toolSecrets(tool))
            if (std::regex_match(name, variableName)) names.push_back(std::move(name));
    Credentials::environment(names, [c = std::move(c), weakUi, done = std::move(done)](Env env) mutable {
        auto ui = weakUi.lock();
        if (!ui) return done(TarvishError("This tab is closed."));
        c.env = std::move(env);
        start(std::move(c), *ui, std::move(done));
    });
}

}  // namespace Parts
}  // namespace tarvish::Actions
