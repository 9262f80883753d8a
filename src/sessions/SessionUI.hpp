#pragma once
// SessionUI is the bar controller of one session: everything the smart bar under that terminal
// shows beyond the core script's bar model. It holds the bar's mode (a tool's menu, an open
// action card, a proposed button, a batch of proposed buttons, or idle), the proposal and batch
// waiting for the user, the secret field, the card's error line and running flag, the toast,
// dictation, and Claude's open question with the request that waits for its answer. The bar
// views and the cards over the screen observe its published values and call its operations;
// the socket's waiting requests (ask, propose, propose-batch) are answered through it.
//
// Owned by the application's session table (by session id); holds its session weakly and
// reaches the application through the session's SessionContext. Main thread only. Timers,
// runner completions, keyring reads and dictation callbacks hold it weakly and do nothing once
// it is gone.
//
// The operations are split by concern: SessionUI.cpp (state, modes, toasts, focus),
// SessionUIRun.cpp (running items and actions), SessionUIProposals.cpp (proposals and
// batches), SessionUIAsk.cpp (Claude's question and takeovers), SessionUIExtras.cpp
// (dictation, attachments, the new-button form, keys sent from the phone), SessionUIHost.cpp
// (the tab as the action runner sees it: ActionHost).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actions/ActionHost.hpp"
#include "core/BarItem.hpp"
#include "core/Takeover.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class KeyMonitor;
class Session;

// A button Claude proposed, waiting on the bar for the user's decision.
struct Proposal {
    std::string id;     // a fresh UUID text
    JSONValue button;   // the checked button
    JSONValue summary;  // the script's summary; the null value when it gave none
    // Answers the propose request with one JSON text; called at most once.
    std::function<void(std::optional<std::string>)> reply;
    std::string src;    // "onboarding", "new_action" or "session" (takeProposalSource)

    // The reply takes no part: two proposals are the same when their data is.
    bool operator==(const Proposal& o) const {
        return id == o.id && button == o.button && summary == o.summary && src == o.src;
    }
};

class SessionUI : public std::enable_shared_from_this<SessionUI>, public ActionHost {
public:
    using Reply = std::function<void(std::optional<std::string>)>;

    // The state of an open action card. The variable name comes second, so that a card for a
    // known name reads {item, "NAME"}.
    struct ActionContext {
        BarItem item{};        // the item whose action is open
        std::string envName{};  // variable name of an environment value; empty: the user types it
        std::optional<std::string> toolId{};          // the tool menu it was opened from
        std::optional<std::string> fromTakeover{};    // the takeover card it belongs to
        std::map<std::string, std::string> values{};  // typed so far, by input name
        std::string envEnvironment = "preview";       // "development", "preview" or "production"
        std::string destination = "newTerminal";      // "newTerminal", "session" or "background"
        bool operator==(const ActionContext&) const = default;
    };

    // What the bar shows. Equal when the same kind with equal payloads.
    struct Mode {
        enum class Kind { tool, action, idle, proposal, batch };
        Kind kind = Kind::idle;
        std::string toolId;                   // tool only
        std::optional<ActionContext> action;  // action only
        bool operator==(const Mode&) const = default;

        static Mode idle() { return {}; }
        static Mode tool(std::string id) { return {Kind::tool, std::move(id), std::nullopt}; }
        static Mode forAction(ActionContext context) { return {Kind::action, {}, std::move(context)}; }
        static Mode proposal() { return {Kind::proposal, {}, std::nullopt}; }
        static Mode batch() { return {Kind::batch, {}, std::nullopt}; }
    };

    struct AskPrompt {
        std::string question;
        std::vector<std::string> options;
        bool operator==(const AskPrompt&) const = default;
    };

    explicit SessionUI(std::weak_ptr<Session> session);
    ~SessionUI();
    SessionUI(const SessionUI&) = delete;
    SessionUI& operator=(const SessionUI&) = delete;

    std::weak_ptr<Session> session;
    const std::string sessionId;

    // ----- State ------------------------------------------------------------------------------
    // The views may write mode, secret, proposalScope, proposalPinned, batchOff and the open
    // context's values, envEnvironment and destination directly; such writes have no side
    // effects.

    Published<Mode> mode;
    // Emitted by every setMode, even when the mode stays the same (usage analytics listens).
    sigc::signal<void()> modeSet;
    Published<std::optional<Proposal>> proposal;   // shown for a decision
    std::deque<Proposal> queuedProposals;           // arrived while busy, oldest first
    Published<std::vector<JSONValue>> batchItems;   // the shown batch, each {"id", "button", ...}
    Published<std::set<std::string>> batchOff;      // ids of the batch items switched off
    Reply batchReply;                               // answers the request of the shown batch
    JSONValue batchResult;                          // the checker's result, for the usage event
    std::string batchSrc = "session";
    JSONValue batchInvalid{JSONValue::Array{}};     // refused items, passed back unchanged
    bool pendingNewAction = false;                  // the next proposal's source is "new_action"
    Published<std::string> proposalScope{std::string("project")};  // "session", "project" or "user"
    Published<bool> proposalPinned{false};
    Published<std::string> secret;                  // the card's secret field; never logged
    Published<std::optional<std::string>> error;    // one line on the open card
    Published<bool> running{false};                 // a confirmed card is being run
    // A file the artifact sheet shows over the session; setting it opens the sheet.
    Published<std::optional<std::string>> viewer;
    Published<std::optional<std::string>> toastText;
    bool toastIsError = false;  // set before toastText publishes
    Published<bool> listening{false};
    Published<std::string> transcript;              // words recognised so far
    Published<std::vector<float>> levels;           // newest input levels, at most maxLevels
    Published<std::optional<AskPrompt>> askPrompt;
    Published<std::optional<std::string>> askDetails;
    // Answers the request that put the question there; called exactly once, with the option or none.
    Reply askReply;

    static constexpr double toastSeconds = 3.0;
    static constexpr double errorToastSeconds = 6.0;
    static constexpr size_t maxLevels = 46;

    // ----- Modes, toasts, focus (SessionUI.cpp) ------------------------------------------------

    // Shows a toast; unless sticky it goes away after 3 s (6 s for an error).
    void toast(const std::string& text, bool isError = false, bool sticky = false);
    // The mode switch: closes the screen overlay (unless a new-button form opens), clears the
    // card's error (and the secret unless an action opens), tells the core script whether the
    // active bar is busy, and emits modeSet.
    void setMode(Mode next);
    void done();          // back to idle, focus to the terminal
    void cancelAction();  // an open action goes back to its tool's menu, else idle
    // Gives the keyboard focus back to the tab's terminal (not for an outside terminal).
    void returnFocus();

    void showArtifact(const std::string& path) { viewer.set(path); }
    // Closes the artifact sheet (its close button, a click beside it) and gives the keyboard
    // back to the terminal.
    void closeArtifact();

    // ----- Running items and actions (SessionUIRun.cpp) -----------------------------------------

    // A click on a bar item; counted: the click was already recorded.
    void activate(const BarItem& item, const std::optional<std::string>& toolId, const std::optional<Takeover>& takeover,
                  bool counted);
    // Runs an already resolved action.
    void execute(const BarItem& item, const JSONValue& action, const std::optional<Takeover>& takeover);
    // Runs a takeover's item at once, without its card; a new-terminal command runs in the background.
    void runNow(const BarItem& item, const Takeover& takeover);
    // The action the open card would run with what was typed so far; none when no card is open.
    std::optional<JSONValue> preview();
    void updateValue(const std::string& name, const std::string& value);
    // Confirms the open card (or saves the shown proposal).
    void confirm();
    // Opens an environment-value item of a takeover and confirms it with what `secret` holds.
    void saveEnv(const BarItem& item, const Takeover& takeover);
    // Queues the outcome for Claude's next prompt while Claude is active in the session. The
    // report carries the action that ran and the outcome's detail, never the typed secret.
    void reportToClaude(const BarItem& item, const JSONValue& action, bool ok, const std::optional<std::string>& detail,
                        bool skipped, const std::string& question);

    // ----- Proposals and batches (SessionUIProposals.cpp) ---------------------------------------

    std::string takeProposalSource();
    void present(Proposal p);
    void presentBatch(std::vector<JSONValue> items, JSONValue invalid, Reply reply, JSONValue result, std::string src);
    size_t batchCount() const;
    void rejectProposal();
    void saveProposal();
    void saveBatch();
    void cancelBatch();

    // The fixed answers of the propose and propose-batch requests.
    static constexpr const char* rejectedAnswer = R"({"status":"rejected"})";
    static constexpr const char* supersededAnswer = R"({"status":"superseded"})";

    // ----- Claude's question and takeovers (SessionUIAsk.cpp) -----------------------------------

    // Puts a question on the bar in the fixed order every asker follows: an older question's
    // handler gets none, then the handler, the details and the question are set.
    void putQuestion(AskPrompt question, Reply reply, std::optional<std::string> details = std::nullopt);
    // The user picked an option (none: closed the question).
    void answer(const std::optional<std::string>& choice);
    // The question goes away unanswered.
    void expireAsk();
    // Moves this bar's question with its handler to another bar (an attached session's).
    void handOverAsk(SessionUI& to);
    void dismissTakeover(const Takeover& takeover);
    // An offer's countdown ran out.
    void ignoreTakeover(const Takeover& takeover);

    // ----- Dictation, attachments, the new-button form, phone keys (SessionUIExtras.cpp) --------

    void speak();
    void sendDictation();
    void cancelDictation();
    // Takes a screenshot and attaches it to the session (the screenshot button and action).
    void screenshot();
    // Types the paths, escaped for a terminal, into Claude Code's prompt (no carriage return).
    void attach(const std::vector<std::string>& paths);
    // Lets the user choose files to attach (a chooser on the terminal's window).
    void attachFiles();
    // Opens the new-button form for one tool (its catalogue id), or with a description filled in.
    struct Prefill {
        std::string text;
    };
    void newAction(const std::string& brand);
    void newAction(const Prefill& prefill);
    // Stores a key value typed on the phone for an environment-value item; done gets none on
    // success, else one sentence for the phone.
    void saveKeyFromPhone(const BarItem& item, const std::optional<std::string>& takeoverId, const std::string& value,
                          std::function<void(std::optional<std::string>)> done);

    // ----- The tab as the action runner sees it (SessionUIHost.cpp) -----------------------------

    std::optional<Tab> tab() const override;
    std::weak_ptr<ActionHost> weakHost() override { return weak_from_this(); }
    CoreEngine* engine() override;
    bool claudeActive() const override;
    void typeKeys(const std::string& keys) override;
    void paste(const std::string& text) override;
    void submitText(const std::string& text) override;
    void typeShellCommand(const std::string& command) override;
    void focus() override;
    bool sheetShows(const std::string& path) const override;
    bool sheetTemporary(const std::string& path) const override;
    void showInSheet(const std::string& path) override { showArtifact(path); }
    bool mayLook(const std::string& path) const override;
    std::optional<std::string> documentApp() const override;
    void openTab(const std::string& dir, const std::string& command,
                 const std::map<std::string, std::string>& env) override;
    bool openOutside(const std::string& command, const std::string& dir) override;
    std::string socketPath() const override;
    void notifyWhenDone(bool speak, const std::optional<std::string>& about) override;
    void takeScreenshot() override { screenshot(); }
    void startDictation() override { speak(); }
    std::optional<TypedKey> typedKey() const override;
    void keySaved() override { secret.set(std::string()); }

    // ^[A-Za-z_][A-Za-z0-9_]*$: a name an environment file and a shell accept.
    static bool isEnvironmentName(const std::string& name);

    static constexpr double dictationSubmitDelay = 0.08;
    static constexpr size_t prefillLimit = 600;

    // ----- Neighbours (replaced by tests) ------------------------------------------------------

    // Reads an environment key's stored value (default: the keyring).
    static std::function<void(const std::string& name, std::function<void(std::optional<std::string>)>)> readKey;

private:
    std::shared_ptr<Session> lockedSession() const { return session.lock(); }
    bool isActiveSession() const;
    void sendKeys(const BarItem& item);
    // Steps 4 to 6 of a click, once the item's own keys were checked.
    void activateChecked(const BarItem& item, const std::optional<std::string>& toolId,
                         const std::optional<Takeover>& takeover);
    void openOrRun(const BarItem& item, const std::optional<std::string>& toolId, const std::optional<Takeover>& takeover);
    // reportToClaude with a value to leave out of everything Claude is told.
    void report(const BarItem& item, const JSONValue& action, bool ok, const std::optional<std::string>& detail,
                bool skipped, const std::string& question, const std::string& withheld);
    void proposalsDecided(const std::string& src);
    void endBatch();
    void endListening();

    Timer toastTimer_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
};

}  // namespace tarvish
