// Running bar items and actions: the click (activate), the missing-key and tool checks, the
// action card (preview, typed values, confirm) and running a resolved action, with the outcome
// shown as a toast or the card's error line and reported to Claude.
#include <cstdlib>
#include <regex>

#include <glib.h>

#include "actions/ActionRecord.hpp"
#include "actions/Actions.hpp"
#include "actions/Withheld.hpp"
#include "core/ButtonStore.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Desktop.hpp"
#include "platform/Log.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/SessionUIContext.hpp"

namespace tarvish {

namespace {

constexpr const char* workingToast = "Working on it…";
constexpr const char* doneToast = "Done";
// openOrRun looks for this in a variable name to tell a template from a finished name.
constexpr const char* placeholderMark = "${";

// Reads the stored value of each name in order and calls done with the first that has none
// (none when every name has a value). Each read may complete later; done runs once.
void firstMissingKey(std::vector<std::string> names, size_t index,
                     std::function<void(std::optional<std::string>)> done) {
    // Ends the recursion: running past the last name means each had a value. An empty list gets
    // here on the first call, so done then runs before the function returns.
    if (index >= names.size()) {
        done(std::nullopt);
        return;
    }
    // Copied first because the capture below moves names away, possibly before the first argument
    // is evaluated.
    const std::string name = names[index];
    SessionUI::readKey(name, [names = std::move(names), index, done = std::move(done)](
                                 std::optional<std::string> value) mutable {
        if (!value) {
            std::string missing = names[index];
            done(std::move(missing));
            return;
        }
        // Reads go one after another and stop at the first gap: for A, B, C with B unset, done
        // gets B and C is not read.
        firstMissingKey(std::move(names), index + 1, std::move(done));
    });
}

// The syntax check comes first, then the scheme must be exactly https. The parsed scheme is an
// allocated string, freed after the comparison; g_free accepts null.
bool isHttpsAddress(const std::string& text) {
    if (text.empty() || !g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    char* scheme = g_uri_parse_scheme(text.c_str());
    const bool https = scheme && std::string(scheme) == "https";
    g_free(scheme);
    return https;
}

}  // namespace

// API_KEY2 and _x pass; 2KEY, MY-KEY and the empty string do not. The pattern is compiled once and
// kept.
bool SessionUI::isEnvironmentName(const std::string& name) {
    static const std::regex pattern("^[A-Za-z_][A-Za-z0-9_]*$");
    return std::regex_match(name, pattern);
}

// Start of the click's path: the item's own keys, then its tool's state (activateChecked), then
// card or direct run (openOrRun). With counted true the click is not reported again, which the
// calls that switch to a setup item rely on. Items that send keys skip all these checks.
void SessionUI::activate(const BarItem& item, const std::optional<std::string>& toolId,
                         const std::optional<Takeover>& takeover, bool counted) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    if (!counted) ctx->engine.usageClicked(item, takeover ? &*takeover : nullptr);
    if (item.actionType() == "sendKeys") {
        sendKeys(item);
        return;
    }
    // Key reads can finish after the tab has closed, so the callback holds the tab weakly and
    // copies everything else it needs.
    std::weak_ptr<SessionUI> weak = weak_from_this();
    firstMissingKey(item.needsKeys.value_or(std::vector<std::string>{}), 0,
                    [weak, item, toolId, takeover](std::optional<std::string> missing) {
                        auto ui = weak.lock();
                        auto ctx = ui ? contextOf(*ui) : nullptr;
                        if (!ctx) return;
                        if (missing && item.buttonId) {
                            const std::string tool = toolOfButtonId(*item.buttonId);
                            if (!tool.empty())
                                if (auto setup = ctx->engine.secretSetupItem(tool, *missing)) {
                                    // The setup item takes the place of the clicked one, which is
                                    // not resumed afterwards. It is passed without a tool id, so
                                    // activateChecked does not hold it back for the very tool it
                                    // sets up.
                                    ui->activate(*setup, std::nullopt, takeover, true);
                                    return;
                                }
                        }
                        // Also reached with a key missing when the item has no button id, its id
                        // names no tool, or the engine has no setup item for that key.
                        ui->activateChecked(item, toolId, takeover);
                    });
}

// Types straight into the session without Actions::run, so there is no card, toast or report to
// Claude; the item is marked completed at once.
void SessionUI::sendKeys(const BarItem& item) {
    auto s = session.lock();
    auto ctx = contextOf(*this);
    if (!s || !ctx) return;
    s->typeKeys(ActionRecord::from(item.action).keys);
    ctx->engine.completed(item.id);
    returnFocus();
}

// Holds an item back only when its tool is known to be missing or to need sign-in. No tool id, an
// unlisted tool or any other status goes on to openOrRun.
void SessionUI::activateChecked(const BarItem& item, const std::optional<std::string>& toolId,
                                const std::optional<Takeover>& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    std::optional<ToolStatus> status;
    if (toolId)
        if (auto found = ctx->tools.toolStatus.get().find(*toolId); found != ctx->tools.toolStatus.get().end())
            status = found->second;
    const bool notReady = status && (status->kind == ToolStatus::Kind::missing || status->kind == ToolStatus::Kind::needsAuth);
    if (!notReady) {
        openOrRun(item, toolId, takeover);
        return;
    }
    std::weak_ptr<SessionUI> weak = weak_from_this();
    // Copies, because the parameters and the status entry may be gone when the key reads finish.
    const std::string tool = *toolId;
    const std::string hint = status->hint;
    // A missing secret with a setup item opens that item. If all secrets are there, or no setup
    // item exists, the user gets the status hint as an error toast.
    firstMissingKey(ctx->engine.toolSecrets(tool), 0, [weak, tool, hint, takeover](std::optional<std::string> missing) {
        auto ui = weak.lock();
        auto ctx = ui ? contextOf(*ui) : nullptr;
        if (!ctx) return;
        if (missing)
            if (auto setup = ctx->engine.secretSetupItem(tool, *missing)) {
                ui->activate(*setup, std::nullopt, takeover, true);
                return;
            }
        // The tool's id stands in when the catalog has no entry with a display name.
        auto info = ctx->tools.tool(tool);
        ui->toast((info ? info->name : tool) + " needs setup: " + hint, true);
    });
}

// Chooses between opening the card, where confirm runs the action later, and running it at once
// through execute with no typed values.
void SessionUI::openOrRun(const BarItem& item, const std::optional<std::string>& toolId,
                          const std::optional<Takeover>& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    CoreEngine& engine = ctx->engine;
    // A command from a repository's buttons file is shown on the card, to be read before it runs,
    // until the user has run it once from there.
    BarItem shown = item;
    // Set on the copy before actionPage is asked, so it can influence whether a card is needed.
    // The copy goes into the card's context, where confirm sees the flag and records the item as
    // reviewed.
    if (ctx->services.needsReview(item)) shown.review = true;
    if (engine.actionPage(shown, std::nullopt, std::nullopt).needsPage) {
        const ActionRecord action = ActionRecord::from(item.action);
        ActionContext context;
        context.item = shown;
        context.toolId = toolId;
        if (takeover) context.fromTakeover = takeover->id;
        // A plain name such as API_KEY is filled in on the card. One containing a placeholder,
        // such as ${name}, is left empty for the user to type.
        context.envName = action.name.find(placeholderMark) == std::string::npos ? action.name : std::string();
        context.destination = action.runsIn();
        setMode(Mode::forAction(std::move(context)));
        if (item.actionType() == "envValue") {
            const std::string& help = action.helpUrl;
            // Any address that is not valid https is passed over without a message; the card is
            // open either way. With TARVISH_DEBUG set to 1 the address is only logged.
            if (isHttpsAddress(help)) {
                const char* debug = std::getenv("TARVISH_DEBUG");
                if (debug && std::string(debug) == "1")
                    systemLog("Tarvish would open " + help);
                else
                    Desktop::openUri(help, [help](Status opened) {
                        if (!opened.ok()) trace("bar: help page not opened: " + opened.error().message);
                    });
            }
        }
        return;
    }
    execute(item, engine.resolve(item, {}).action, takeover);
}

// Runs a resolved action without a card and follows it through the ask states: running, then done
// or failed. The outcome may arrive later, so the tab and its context are looked up again in the
// callback.
void SessionUI::execute(const BarItem& item, const JSONValue& action, const std::optional<Takeover>& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    CoreEngine& engine = ctx->engine;
    const ActionRecord record = ActionRecord::from(action);
    const bool background = record.runsInBackground();
    // A run started from a takeover reports its state under the takeover's id, not the item's.
    const std::string askId = takeover ? takeover->id : item.id;
    engine.markAsk(askId, "running", record.command.value_or(item.label));
    // A background run gives up its takeover immediately and shows a working toast instead. In the
    // foreground the takeover is dismissed only after success, so a failure leaves it in place.
    if (background) {
        if (takeover) engine.dismiss(takeover->id);
        // Stops a timer left by an earlier toast from acting on the working message, which is set
        // here without going through toast.
        toastTimer_.cancel();
        toastIsError = false;
        toastText.force(std::string(workingToast));
    }
    std::weak_ptr<SessionUI> weak = weak_from_this();
    const std::optional<std::string> takeoverId = takeover ? std::optional<std::string>(takeover->id) : std::nullopt;
    Actions::run(record, item, *this, [weak, item, action, askId, takeoverId, background](Actions::Outcome outcome) {
        auto ui = weak.lock();
        auto ctx = ui ? contextOf(*ui) : nullptr;
        if (!ctx) return;
        CoreEngine& engine = ctx->engine;
        // A failure is shown and reported but does not count as completed.
        if (!outcome.ok()) {
            const std::string message = outcome.error().message;
            engine.markAsk(askId, "failed", message);
            ui->toast(message, true);
            ui->reportToClaude(item, action, false, message, false, std::string());
            return;
        }
        const std::optional<std::string> message = *outcome;
        engine.markAsk(askId, "done", message.value_or(""));
        if (takeoverId && !background) engine.dismiss(*takeoverId);
        engine.completed(item.id);
        // The action's own message comes first. A silent background run still needs "Done" to
        // replace the working toast, while a silent foreground run shows nothing.
        if (message)
            ui->toast(*message);
        else if (background)
            ui->toast(doneToast);
        ui->reportToClaude(item, action, true, message, false, std::string());
    });
}

// Goes straight to execute, so the key, tool and card steps of activate are not part of this path.
// The action is first passed through withoutNewTerminal.
void SessionUI::runNow(const BarItem& item, const Takeover& takeover) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    execute(item, ActionRecord::withoutNewTerminal(ctx->engine.resolve(item, {}).action), takeover);
}

// Resolves the card's action with what has been typed so far. confirm runs this same result, so a
// change here alters both what is shown and what is executed. Empty unless an action card is open.
std::optional<JSONValue> SessionUI::preview() {
    const Mode& now = mode.get();
    if (now.kind != Mode::Kind::action || !now.action) return std::nullopt;
    auto ctx = contextOf(*this);
    if (!ctx) return std::nullopt;
    const ActionContext& context = *now.action;
    std::map<std::string, std::string> values;
    // Each declared input starts as an empty string so that untyped ones still have a value; typed
    // values then overwrite them.
    for (const auto& input : context.item.inputs()) values.emplace(input.name, std::string());
    for (const auto& [name, value] : context.values) values[name] = value;
    // Set last, so the card's name and environment fields win over inputs that happen to use these
    // two names.
    values["name"] = context.envName;
    values["environment"] = context.envEnvironment;
    JSONValue action = ctx->engine.resolve(context.item, values).action;
    // The destination chosen on the card applies to commands only; other action types keep what
    // they resolved to.
    if (action.isObject() && ActionRecord::from(action).type == "runCommand")
        action = action.with("destination", context.destination);
    return action;
}

// The current mode is read-only, so the context is copied, changed and set back as a whole. Typing
// after the card has closed is ignored.
void SessionUI::updateValue(const std::string& name, const std::string& value) {
    const Mode& now = mode.get();
    if (now.kind != Mode::Kind::action || !now.action) return;
    ActionContext context = *now.action;
    context.values[name] = value;
    mode.set(Mode::forAction(std::move(context)));
}

// Saves the proposal if one is shown, otherwise runs the action card. Checks come first and stop
// at the first problem with an error on the card; nothing has been run or recorded by then.
void SessionUI::confirm() {
    if (proposal.get() && mode.get().kind == Mode::Kind::proposal) {
        saveProposal();
        return;
    }
    // A card already running is not run a second time by another click.
    if (mode.get().kind != Mode::Kind::action || !mode.get().action || running.get()) return;
    auto action = preview();
    if (!action) return;
    // A copy, since the mode may change while the action runs and the callback needs the card as
    // it was confirmed.
    const ActionContext context = *mode.get().action;
    for (const auto& input : context.item.inputs()) {
        if (input.optional) continue;
        auto typed = context.values.find(input.name);
        // A value never typed and one made only of blanks are treated alike, so two spaces do not
        // satisfy a required input.
        if (Text::trimBlanks(typed == context.values.end() ? std::string() : typed->second).empty()) {
            error.set(input.label + " is required");
            return;
        }
    }
    const ActionRecord record = ActionRecord::from(*action);
    const bool envValue = record.type == "envValue";
    if (envValue) {
        if (!isEnvironmentName(context.envName)) {
            error.set(std::string("Enter a valid variable name"));
            return;
        }
        if (secret.get().empty()) {
            error.set(std::string("Enter a value"));
            return;
        }
    }
    // Comes after the checks, so a card refused for a missing value is not recorded as reviewed.
    // It comes before the outcome, so a run that fails is.
    if (context.item.review)
        if (auto ctx = contextOf(*this)) ctx->services.trustReviewed(context.item);
    // Set before the run starts, because the callback clears it and may be called before
    // Actions::run returns.
    running.set(true);
    std::weak_ptr<SessionUI> weak = weak_from_this();
    const JSONValue ran = *action;
    // The runner clears the field once the value is stored; the report still leaves it out.
    const std::string typed = secret.get();
    Actions::run(record, context.item, *this, [weak, context, ran, envValue, typed](Actions::Outcome outcome) {
        auto ui = weak.lock();
        if (!ui) return;
        ui->running.set(false);
        // The card stays open with the message and running is already false, so the user can
        // correct the input and confirm again. The takeover is kept too.
        if (!outcome.ok()) {
            ui->error.set(outcome.error().message);
            return;
        }
        auto ctx = contextOf(*ui);
        if (!ctx) return;
        CoreEngine& engine = ctx->engine;
        const std::optional<std::string> message = *outcome;
        if (context.fromTakeover) {
            // For a stored key the ask is marked just "saved", so the action's message is not used
            // there.
            engine.markAsk(*context.fromTakeover, "done", envValue ? std::string("saved") : message.value_or(""));
            engine.dismiss(*context.fromTakeover);
        }
        // Uses report with the value captured before the run: reportToClaude would read the secret
        // field now, when it may already be empty, and there would be nothing left to withhold.
        ui->report(context.item, ran, true, message, false, std::string(), typed);
        engine.completed(context.item.id);
        ui->setMode(Mode::idle());
        if (message) ui->toast(*message);
        ui->returnFocus();
    });
}

// Builds the card's context and confirms it in one step. The value comes from the secret field, so
// it must be filled in before the call; if confirm refuses the name or value, the card stays open
// with the error.
void SessionUI::saveEnv(const BarItem& item, const Takeover& takeover) {
    ActionContext context;
    context.item = item;
    context.fromTakeover = takeover.id;
    context.envName = ActionRecord::from(item.action).name;
    mode.set(Mode::forAction(std::move(context)));
    confirm();
}

// Withholds whatever the secret field holds at the moment of the call. Where the field may have
// been cleared meanwhile, call report with the saved value.
void SessionUI::reportToClaude(const BarItem& item, const JSONValue& action, bool ok,
                               const std::optional<std::string>& detail, bool skipped, const std::string& question) {
    report(item, action, ok, detail, skipped, question, secret.get());
}

// Does nothing unless Claude is active in this session. The engine composes the text, which is
// queued on the session.
void SessionUI::report(const BarItem& item, const JSONValue& action, bool ok, const std::optional<std::string>& detail,
                       bool skipped, const std::string& question, const std::string& withheld) {
    auto ctx = contextOf(*this);
    if (!ctx || !claudeActive()) return;
    // The item as it ran: its action replaced by the action that actually ran. A value the
    // user typed for a key never goes to Claude, wherever it might have ended up.
    BarItem ran = item;
    // The typed value is taken out of both the action and, below, the detail text, since an error
    // message could repeat it.
    ran.action = Withheld::from(action, withheld);
    const JSONValue outcome = JSONValue::object(
        {{"ok", ok}, {"detail", Withheld::from(detail.value_or(""), withheld)}, {"skipped", skipped}});
    const std::string text = ctx->engine.claudeReport(ran, outcome, question);
    // Reaches Claude with the next prompt of this session.
    if (text.empty() || text == "undefined") return;
    // A session that is gone would never take its queue.
    if (auto s = ctx->table.session(sessionId)) s->queueForClaude(text);
}

}  // namespace tarvish
