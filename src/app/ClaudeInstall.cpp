#include "app/ClaudeInstall.hpp"

#include <memory>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Desktop.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::ClaudeInstall {

namespace {

constexpr size_t claudeWord = 6;  // "claude"
constexpr char clearLine = 21;    // Ctrl-U: clears what is on the shell's input line
constexpr char carriageReturn = 13;

void put(std::weak_ptr<Session> weakSession, std::weak_ptr<AppState> weakApp, std::string command);

void answered(std::weak_ptr<Session> weakSession, std::weak_ptr<AppState> weakApp, const std::string& command,
              const std::optional<std::string>& choice) {
    if (!choice) return;  // dropped or replaced
    auto session = weakSession.lock();
    auto app = weakApp.lock();
    if (!session || !app) return;
    if (*choice == installOption) {
        app->engine().usageRecord("action_clicked", "global.install-claude");
        session->typeKeys(std::string(1, clearLine) + line(command) + std::string(1, carriageReturn));
    } else if (*choice == plansOption) {
        Desktop::openUri(plans, [weakSession, weakApp](Status status) {
            if (status.ok()) return;
            trace("claude install: plans page not opened: " + status.error().message);
            // No browser took the page: the bar says so, with the address to open elsewhere.
            auto session = weakSession.lock();
            auto app = weakApp.lock();
            if (auto controller = session && app ? app->ui(session->id) : nullptr)
                controller->toast(std::string("Couldn't open a web browser. The plans are at ") + plans, true);
        });
        put(weakSession, weakApp, command);  // the question stays on the bar
    }
}

void put(std::weak_ptr<Session> weakSession, std::weak_ptr<AppState> weakApp, std::string command) {
    auto session = weakSession.lock();
    auto app = weakApp.lock();
    if (!session || !app) return;
    auto controller = app->ui(session->id);
    if (!controller) return;
    controller->putQuestion(SessionUI::AskPrompt{question, {installOption, plansOption}},
                            [weakSession, weakApp, command](std::optional<std::string> choice) {
                                answered(weakSession, weakApp, command, choice);
                            });
}

}  // namespace

std::string installerCommand() {
    return std::string("curl -fsSL ") + installScript + " | bash && $HOME/.local/bin/claude";
}

bool startsClaude(const std::string& command) { return command == "claude" || command.rfind("claude ", 0) == 0; }

std::string line(const std::string& command) {
    return installerCommand() + (command.size() > claudeWord ? command.substr(claudeWord) : std::string());
}

void offer(Session& session, const std::string& command, AppState& app) {
    trace("claude missing: install offered session=" + session.id.substr(0, 8));
    std::weak_ptr<Session> weakSession = session.weak_from_this();
    std::weak_ptr<AppState> weakApp = app.weak_from_this();
    MainQueue::post([weakSession, weakApp, command] { put(weakSession, weakApp, command); });
}

}  // namespace tarvish::ClaudeInstall
