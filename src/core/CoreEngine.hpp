#pragma once
// CoreEngine hosts the core script (resources/tarvish-core.js) in one JavaScriptCore context and
// offers one C++ operation per script function. The script decides what the bars show; the
// native side passes events to it and renders the records it answers with.
//
// Owned by the application (one engine for it). Main thread only: a JavaScriptCore context is
// bound to the thread that made it, every call runs the script to completion, and change
// notices are delivered as main-queue tasks. Not copyable, not movable.
//
// The call convention: every operation calls a function of the script's global `Tarvish` by
// name with text, bool, number or null arguments (compound data as JSON text) and gets text
// back. A script that throws, is missing, or answers the wrong shape never stops the
// application: the exception is logged as one line ("Tarvish core JS error: ..."), and each
// operation below falls back to its fixed default (an empty bar, an empty list, no item, ...).
//
// The script reports what changed by calling `__tarvishHost.changed(tab)`, with the id of the
// one tab whose bar changed, or with none ("") when the change concerns every tab: any number of
// calls before the notice is delivered become one `changed` emission, after the current call
// has returned, on the main queue, with the tabs they named (changedTabs()). A call made from
// inside a `changed` handler that reports a change again leads to exactly one more emission.
//
// To add an operation: declare it in its group here, write it in CoreEngine.cpp on top of
// str() with its reading and fallback, and add a row to the fallback table in
// tests/core/CoreEngineCallsTest.cpp. Functions that only one subsystem calls may also be called
// through string(name, args).
#include <sigc++/sigc++.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/BarItem.hpp"
#include "core/BarModel.hpp"
#include "core/Takeover.hpp"
#include "core/ToolInfo.hpp"
#include "platform/JSONValue.hpp"
#include "platform/PostOnce.hpp"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _GRegex GRegex;

namespace tarvish {

class CoreEngine {
public:
    // One argument of a script call: text, bool, number or JavaScript null.
    class Arg {
    public:
        Arg(std::string s) : v_(std::move(s)) {}
        Arg(std::string_view s) : v_(std::string(s)) {}
        Arg(const char* s) : v_(std::string(s ? s : "")) {}
        Arg(bool b) : v_(b) {}
        Arg(int n) : v_(static_cast<double>(n)) {}
        Arg(long n) : v_(static_cast<double>(n)) {}
        Arg(long long n) : v_(static_cast<double>(n)) {}
        Arg(double d) : v_(d) {}
        Arg(std::nullptr_t) : v_(nullptr) {}
        // An absent text becomes JavaScript null.
        Arg(const std::optional<std::string>& s) {
            if (s) v_ = *s; else v_ = nullptr;
        }
        using Value = std::variant<std::string, bool, double, std::nullptr_t>;
        const Value& value() const { return v_; }

    private:
        Value v_;
    };

    // How an item's action is presented before it runs (the answer of actionPage).
    struct Page {
        std::string question;
        std::string cta;
        bool needsPage = true;
        bool isForm = false;
        bool inlineEnv = false;

        static std::optional<Page> decode(const JSONValue& value);
        bool operator==(const Page&) const = default;
    };

    // The answer of resolve(): the action with its inputs filled in, and the required inputs
    // that were left empty.
    struct Resolved {
        JSONValue action;
        std::vector<std::string> missing;
        bool operator==(const Resolved&) const = default;
    };

    // The answer of todoAction(): the session a to-do belongs to and the button that does it.
    struct TodoTarget {
        std::string session;
        BarItem item;
        bool operator==(const TodoTarget&) const = default;
    };

    // Loads the shipped script from Paths::resources()/tarvish-core.js.
    CoreEngine();
    // Loads the script at the given path (tests, the built-in checks).
    explicit CoreEngine(std::string scriptPath);
    ~CoreEngine();
    CoreEngine(const CoreEngine&) = delete;
    CoreEngine& operator=(const CoreEngine&) = delete;

    // Emitted on the main queue after the script reported a change (coalesced, see above).
    // The application rebuilds the bars of the tabs that changed from it.
    sigc::signal<void()> changed;
    // While `changed` is being emitted: the tabs whose bars the reports named, or none when some
    // change concerns every tab. None outside an emission.
    const std::optional<std::set<std::string>>& changedTabs() const { return changedTabs_; }

    // Answers the script's path questions: (the tab's session id, a path as Claude wrote it) →
    // the JSON text {"abs","exists","isDir"}, or none. Set by the application to resolve against
    // the session's project folder; unset means every question answers nothing.
    std::function<std::optional<std::string>(const std::string& sessionId, const std::string& path)> resolvePath;

    const std::string& scriptPath() const { return scriptPath_; }
    // False when the script file was missing or empty (every operation then falls back).
    bool loaded() const { return loaded_; }

    // The call by name, for functions without an operation of their own (for example the
    // chat's, the guests' and the room's functions). The answer as the engine gives it: ""
    // when there is no result value, "undefined" after an exception or for a missing function.
    std::string string(std::string_view name, std::initializer_list<Arg> args = {});
    std::string string(std::string_view name, const std::vector<Arg>& args);
    // The same call for words shown to the user: none when the function is missing, throws or
    // answers undefined or null (never the text "undefined").
    std::optional<std::string> answer(std::string_view name, const std::vector<Arg>& args);

    // Invokes the method `name` of a script object in ctx with the arguments, on the calling
    // thread (the context's own). The answer as text (a string's bytes as they are, any other
    // value as the engine writes it); none when the engine gave no value, and with
    // `noneForNothing` also for undefined and null. Shared with the activity monitor's context.
    static std::optional<std::string> invoke(JSCContext* ctx, JSCValue* object, std::string_view name,
                                             const std::vector<Arg>& args, bool noneForNothing = false);

    // Publishes the host object `__tarvishHost` with its two functions (taking both) in ctx.
    static void setHost(JSCContext* ctx, JSCValue* changed, JSCValue* resolvePath);

    // Tells JavaScriptCore which thread is the main one; called before the first context is
    // made (does nothing off the main thread, and after its first call). Without it the main
    // thread's JavaScriptCore run loop is bound to a private GLib context that nothing runs;
    // WebKit, loaded later for the artifact sheet, takes that run loop as its own, and its
    // messages from the web process are never handled: no page ever loads.
    static void claimMainThread();

    // The script's `version` property as text; "?" when the engine yields no value at all.
    std::string version();

    // --- Sessions and bar state ---
    void openSession(const std::string& sessionId, const std::string& projectPath);
    void closeSession(const std::string& sessionId);  // forgets everything of that tab
    void setActive(const std::string& sessionId);
    void setBusy(bool busy);                            // the active tab's bar is not idle
    void claudeRunning(const std::string& sessionId);   // Claude already runs in that tab
    // The bar of one tab; "" for an absent session. BarModel::empty() when unusable.
    BarModel bar(const std::string& sessionId);
    // How many bars bar() has built since the engine was made (the bar benchmark counts them).
    std::uint64_t barsBuilt() const { return barsBuilt_; }
    std::string lastAsk(const std::string& sessionId);  // JSON text of the newest ask, or ""
    void markAsk(const std::string& id, const std::string& state, const std::string& detail);
    void completed(const std::string& id);
    void dismiss(const std::string& id);
    std::string debug(const std::string& sessionId);

    // --- Hooks, terminal and transcript ---
    // A Claude Code hook payload (its own JSON) for the tab it came from.
    void hook(const std::string& sessionId, const std::string& payloadJSON);
    void hook(const std::string& sessionId, const JSONValue& payload);
    // The session's buttons after a hook; the given buttons unchanged when unusable.
    std::vector<JSONValue> sessionButtonsAfterHook(const std::vector<JSONValue>& buttons, const JSONValue& payload);
    // Plain shell output. A long stretch of plain lines that the script would pass over is left
    // out before the script reads it (PlainStretch).
    void output(const std::string& sessionId, const std::string& chunk);
    // No call at all when the rows cannot be written as JSON.
    void screen(const std::string& sessionId, const std::vector<std::string>& rows);
    // Events (each with `hook_event_name`) read from one transcript line; they come back
    // through hook(). Empty when unusable.
    std::vector<JSONValue> transcriptFeed(const std::string& sessionId, const std::string& line);
    std::string transcriptFolderName(const std::string& path);
    bool isHumanPrompt(const std::string& text);
    std::string firstSessionCommand();
    std::string moveCommand(const std::string& chatId);

    // --- Guests in a chat ---
    struct Mentioned {
        std::vector<std::string> guests;  // the names the text mentions, in the script's order
        bool claude = false;              // it mentions Claude too
    };
    // guestMentions: no guests and no Claude when the answer is no JSON object.
    Mentioned guestMentions(const std::string& text);
    struct GroupRound {
        std::string prompt;  // "" when the script gives none
        JSONValue older;     // the lines a new summary folds in; [] when missing
        bool due = false;    // a new summary is to be made now
    };
    GroupRound groupRound(const JSONValue& state);

    // --- Items, actions, tools, presets, buttons ---
    std::optional<BarItem> newActionItem();
    Resolved resolve(const BarItem& item, const std::map<std::string, std::string>& inputs);
    Page actionPage(const BarItem& item, const std::optional<std::string>& destination,
                    const std::optional<std::string>& envName);
    // outcome: {ok, detail, skipped}. The line for Claude, "" for none.
    std::string claudeReport(const BarItem& item, const JSONValue& outcome, const std::string& question);
    std::string escapeTerminalPaths(const std::vector<std::string>& paths);
    // The whole new text of an environment file (existing: none when there is no file).
    std::string upsertDotenv(const std::optional<std::string>& existing, const std::string& name,
                             const std::string& value);
    std::vector<ToolInfo> tools();
    std::set<std::string> detectTools(const std::vector<std::string>& installedClis,
                                      const std::map<std::string, std::vector<std::string>>& projectFiles);
    std::vector<JSONValue> presets(const std::string& toolId, const JSONValue& overrides);
    std::vector<BarItem> presetItems(const std::string& id, const JSONValue& overrides);
    std::vector<std::string> toolSecrets(const std::string& toolId);
    std::optional<BarItem> secretSetupItem(const std::string& toolId, const std::string& envName);
    std::vector<JSONValue> parseButtons(const std::string& text);
    std::string serializeButtons(const std::vector<JSONValue>& buttons);
    std::vector<JSONValue> mergeButtons(const std::vector<JSONValue>& project, const std::vector<JSONValue>& user,
                                        const std::vector<JSONValue>& session);
    std::vector<JSONValue> resolveMoments(const std::vector<JSONValue>& merged, const std::vector<JSONValue>& installed);
    void setButtons(const std::vector<JSONValue>& merged);

    // --- Claude's requests and proposals ---
    std::string stepAction(const std::string& name, const std::string& argsJSON);
    std::string suggest(const std::string& sessionId, const std::string& buttonJSON);
    // {ok, button, summary, errors}; {ok:false, errors:["internal error"]} when unusable.
    JSONValue prepareProposal(const std::string& raw, const std::optional<std::string>& claudeSession,
                              const std::string& txSession, const JSONValue& installed);
    // {items, invalid}; the null value when unusable.
    JSONValue prepareBatch(const std::string& raw, const std::string& txSession,
                           const std::optional<std::string>& claudeSession, const JSONValue& installed);
    std::string buildContext(const JSONValue& info);
    std::vector<std::string> contextFiles();

    // --- Configuration, catalog, projects ---
    JSONValue parseConfig(const std::string& text);  // an empty object when unusable
    std::string serializeConfig(const JSONValue& config);  // "" when there is no answer
    JSONValue loadCatalog(const std::string& json);        // the null value when unusable
    std::string catalogVersion();
    std::vector<std::string> serviceURLs();
    std::vector<std::string> recentProjects(const std::string& historyText, int limit);
    std::string templateCards(const std::string& appVersion);
    JSONValue startProject(const std::string& templateId, const JSONValue& answers);
    std::string projectFolder(const std::string& raw);

    // --- To-dos ---
    std::string todos();  // JSON text {waiting, history}; "" when there is no answer
    std::optional<TodoTarget> todoAction(const std::string& todoId);
    void dismissTodo(const std::string& todoId);

    // --- Usage events (none reports a failure; only usageDrain is read) ---
    void usageConfigure(const JSONValue& settings);  // {host, app, installId, enabled}
    void usageRecord(const std::string& event, const std::string& key);
    void usageClicked(const BarItem& item, const Takeover* takeover);
    void usageSeen(const std::string& surface, const std::vector<std::pair<BarItem, std::optional<Takeover>>>& items);
    void usageProposalSingle(const std::string& event, const std::optional<JSONValue>& button, const std::string& src,
                             const std::optional<JSONValue>& errors);
    void usageProposalShown(const std::string& raw, const JSONValue& result, const std::string& src);
    void usageProposalDecided(const JSONValue& result, const std::vector<std::string>& accepted, const std::string& src);
    void usageCustomCreated(const std::vector<JSONValue>& buttons, const std::string& via);
    std::vector<JSONValue> usageDrain();

    // The host side of the script's calls (public for the C callbacks; not for other code).
    struct Link;
    void hostChanged(const std::string& tab);
    std::optional<std::string> hostResolvePath(const std::string& sessionId, const std::string& path);

private:
    void load();
    // Emits `changed` with the tabs the gathered reports named.
    void deliverChanges();
    std::string str(std::string_view name, const std::vector<Arg>& args);

    std::string scriptPath_;
    JSCContext* ctx_ = nullptr;
    JSCValue* api_ = nullptr;
    bool loaded_ = false;
    std::set<std::string> pendingTabs_;  // the tabs the reports before that notice named
    bool pendingAll_ = false;            // some report named no tab: every tab changed
    std::optional<std::set<std::string>> changedTabs_;
    std::uint64_t barsBuilt_ = 0;
    // The script's pattern for output lines it reads, asked for at the first long output.
    GRegex* offerPattern_ = nullptr;
    bool offerPatternRead_ = false;
    // Shared with the host functions and posted notices; cleared when the engine goes, so
    // that nothing reaches a destroyed engine.
    std::shared_ptr<Link> link_;
    // The one change notice for the reports of a turn (a report from inside a handler schedules
    // a new one).
    PostOnce notice_{[this] { deliverChanges(); }};
};

}  // namespace tarvish
