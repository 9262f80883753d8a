#pragma once
// SessionUI is the bar controller of one session: the bar's mode, toasts and Claude's open
// question. This is the part the central state and the socket need; the bar controller's own
// work (running items, proposals, batches, dictation) fills it in.
//
// Owned by AppState (uis by session id); holds its session and the state weakly. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/ChatModel.hpp"
#include "core/BarItem.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class AppState;
class Session;

class SessionUI : public std::enable_shared_from_this<SessionUI> {
public:
    // The action card being filled in: the item it runs and the variable name it saves under.
    struct ActionContext {
        BarItem item;
        std::string envName;
        bool operator==(const ActionContext&) const = default;
    };
    struct Mode {
        enum class Kind { idle, tool, action, proposal, batch };
        Kind kind = Kind::idle;
        std::string toolId;  // for tool
        std::optional<ActionContext> action;  // for action
        bool operator==(const Mode&) const = default;
        static Mode idle() { return {}; }
        static Mode tool(std::string id) { return {Kind::tool, std::move(id), std::nullopt}; }
        static Mode forAction(ActionContext context) { return {Kind::action, {}, std::move(context)}; }
    };
    struct AskPrompt {
        std::string question;
        std::vector<std::string> options;
        bool operator==(const AskPrompt&) const = default;
    };

    SessionUI(std::weak_ptr<Session> session, std::weak_ptr<AppState> app);
    SessionUI(const SessionUI&) = delete;
    SessionUI& operator=(const SessionUI&) = delete;

    std::weak_ptr<Session> session;
    std::weak_ptr<AppState> app;
    const std::string sessionId;

    Published<Mode> mode;
    Published<std::optional<std::string>> toastText;
    bool toastIsError = false;
    Published<std::optional<AskPrompt>> askPrompt;
    Published<std::optional<std::string>> askDetails;
    // Answers the request that put the question there; called once, with the option or none.
    std::function<void(std::optional<std::string>)> askReply;
    // What the user typed into the open card's secret field; emptied after a successful save.
    Published<std::string> secret;

    // Shows a toast; unless sticky it goes away after 3 s (6 s for an error).
    void toast(const std::string& text, bool isError = false, bool sticky = false);
    void setMode(Mode next);
    // The user picked an option (none: dismissed): clears the question, then answers it.
    void answer(const std::optional<std::string>& option);
    // Drops an open question: its request gets no choice.
    void expireAsk();

    // A file the artifact sheet shows over the session; setting it opens the sheet.
    Published<std::optional<std::string>> viewer;
    void showArtifact(const std::string& path) { viewer.set(path); }
    // The session's chat, made on first use.
    ChatModel& chat();
    // Takes a screenshot and attaches it to the session (the screenshot button and action).
    void screenshot();
    // Starts dictation into Claude Code's input; for now only the use is counted.
    void speak();

private:
    Timer toastTimer_;
    std::unique_ptr<ChatModel> chat_;
};

}  // namespace tarvish
