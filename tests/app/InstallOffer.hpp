#pragma once
// The start command of a new tab on a computer without Claude Code: the tab's bar offers the
// install instead, and "Install" types the installer followed by the command.
#include <optional>
#include <string>

#include "app/AppState.hpp"
#include "app/ClaudeInstall.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

// The command behind the install offer on the tab's bar, read from what "Install" types; none
// when the bar shows no offer. Answers the offer.
inline std::optional<std::string> offeredCommand(AppState& app, Session& session) {
    MainQueue::drain();
    auto controller = app.ui(session.id);
    if (!controller || !controller->askPrompt.get() || controller->askPrompt.get()->question != ClaudeInstall::question)
        return std::nullopt;
    auto& terminal = static_cast<HeadlessTerminal&>(*session.terminal);
    const size_t before = terminal.sent.size();
    controller->answer(std::string(ClaudeInstall::installOption));
    const std::string typed = terminal.sent.substr(before);
    const std::string head = std::string(1, '\x15') + ClaudeInstall::installerCommand();
    if (typed.rfind(head, 0) != 0 || typed.empty() || typed.back() != '\r') return "<typed " + typed + ">";
    return "claude" + typed.substr(head.size(), typed.size() - head.size() - 1);
}

}  // namespace tarvish::test
