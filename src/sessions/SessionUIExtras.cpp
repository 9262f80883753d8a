// The bar's global buttons: dictation into Claude Code, a screenshot or chosen files attached to
// the prompt, the new-button form, and an environment key whose value was typed on the phone.
#include <glib.h>

#include "actions/ActionRecord.hpp"
#include "actions/Actions.hpp"
#include "actions/Screenshot.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolInfo.hpp"
#include "platform/KeyMonitor.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "sessions/Dictation.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/SessionUIContext.hpp"

namespace tarvish {

namespace {

// Starts work from the bar's global buttons and from the phone, and finishes it in callbacks.
// Dictation runs from speak to sendDictation or cancelDictation, with the listening flag deciding
// whether a call still counts. Screenshots and chosen files end up in the session's prompt, while
// the new-button form is an ordinary bar item opened through activate. A key from the phone is
// checked in full before it is stored, and only then are its takeover and item closed in the
// engine.
constexpr const char* usageEvent = "action_clicked";
constexpr const char* noNameFromPhone = "This one needs its name typed on your computer.";
constexpr const char* noValueFromPhone = "Paste the key first.";
constexpr const char* lineBreakInKey = "A key can't hold a line break.";
// Fails the build if the two delays drift apart, since sendDictation relies on the session's
// submitText for its timing.
static_assert(SessionUI::dictationSubmitDelay == Session::submitDelay, "dictation is submitted with submitText");

std::string downloadsFolder() {
    // GLib returns NULL when no download folder is configured, and it owns the returned string, so
    // the path is copied.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return dir ? std::string(dir) : Paths::home() + "/Downloads";
}

}  // namespace

// ----- Dictation -------------------------------------------------------------------------------

void SessionUI::speak() {
    // A second start while listening is ignored, so the transcript and the key monitor of the
    // running dictation stay as they are.
    if (listening.get()) return;
    auto ctx = contextOf(*this);
    if (!ctx) return;
    ctx->engine.usageRecord(usageEvent, "global.speak");
    transcript.set(std::string());
    levels.set({});
    // Set before the service starts: if the service ended at once, setting it afterwards would
    // leave the bar listening with nothing running.
    listening.set(true);
    std::weak_ptr<SessionUI> weak = weak_from_this();
    // The monitor goes in before the service starts: a service that ends at once removes it.
    keyMonitor_ = std::make_unique<KeyMonitor>([weak](unsigned key) {
        auto ui = weak.lock();
        // Keys are left alone unless the bar is still listening.
        if (!ui || !ui->listening.get()) return false;
        if (key == KeyMonitor::keyReturn || key == KeyMonitor::keyKeypadEnter) {
            ui->sendDictation();
            return true;
        }
        if (key == KeyMonitor::keyEscape) {
            ui->cancelDictation();
            return true;
        }
        return false;
    });
    Dictation::shared().start(
        [weak](const std::string& text) {
            // Each call replaces the whole transcript, so the text handed in is not appended to
            // what came before.
            if (auto ui = weak.lock()) ui->transcript.set(text);
        },
        [weak](float level) {
            auto ui = weak.lock();
            if (!ui) return;
            std::vector<float> next = ui->levels.get();
            next.push_back(level);
            // Keeps the newest values: with 46 held, the new one makes 47, end minus 46 is the
            // second element, and just the oldest is erased.
            if (next.size() > maxLevels) next.erase(next.begin(), next.end() - maxLevels);
            ui->levels.set(std::move(next));
        },
        [weak](std::optional<TarvishError> failure) {
            auto ui = weak.lock();
            if (!ui) return;
            // The service ended by itself, so the flag and the monitor are cleared here as well; a
            // toast follows only when there was a failure.
            ui->endListening();
            if (failure) ui->toast(failure->message, true);
        });
}

// Shared by sending, cancelling and the service's own end. Dropping the monitor stops Return and
// Escape from being taken for dictation.
void SessionUI::endListening() {
    listening.set(false);
    keyMonitor_.reset();
}

void SessionUI::sendDictation() {
    if (!listening.get()) return;
    // Listening ends before finish is called, so pressing Return again cannot submit the same
    // dictation twice.
    endListening();
    std::weak_ptr<SessionUI> weak = weak_from_this();
    Dictation::shared().finish([weak](const std::string& final) {
        auto ui = weak.lock();
        if (!ui) return;
        const std::string text = Text::trim(final);
        // Blank text is not submitted, but the focus still returns to the terminal.
        if (auto s = ui->session.lock(); s && !text.empty()) s->submitText(text);
        ui->returnFocus();
    });
}

void SessionUI::cancelDictation() {
    if (!listening.get()) return;
    endListening();
    // The recogniser is finished as in sendDictation, but its final text is dropped, so nothing
    // reaches the session.
    Dictation::shared().finish([](const std::string&) {});
    returnFocus();
}

// ----- Attachments ------------------------------------------------------------------------------

void SessionUI::screenshot() {
    // Only the usage record depends on the context; the capture starts either way.
    if (auto ctx = contextOf(*this)) ctx->engine.usageRecord(usageEvent, "global.screenshot");
    std::weak_ptr<SessionUI> weak = weak_from_this();
    Screenshot::capture([weak](Result<std::optional<std::string>> shot) {
        auto ui = weak.lock();
        if (!ui) return;
        // This desktop has no way to take one: say so rather than do nothing.
        if (!shot.ok()) {
            ui->toast(shot.error().message, true);
            return;
        }
        auto s = ui->session.lock();
        if (!*shot || !s) return;  // cancelled: nothing to say
        // The first dereference opens the result, the second the optional path inside it; both
        // were checked above.
        Screenshot::attach(**shot, *ui, ui->claudeActive());
        ui->toast("Screenshot attached");
    });
}

void SessionUI::attach(const std::vector<std::string>& paths) {
    // An empty list stops here, so callers such as the file chooser's callback need no check of
    // their own.
    if (paths.empty()) return;
    auto ctx = contextOf(*this);
    auto s = session.lock();
    if (!ctx || !s) return;
    // The engine escapes the paths before they are pasted, because a raw space or quote in a file
    // name would not survive as part of one path.
    s->paste(ctx->engine.escapeTerminalPaths(paths));
    returnFocus();
}

void SessionUI::attachFiles() {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    ctx->engine.usageRecord(usageEvent, "global.add-file");
    auto s = session.lock();
    // The click has already been recorded, but the chooser belongs to the terminal's window, so it
    // is not opened without one.
    if (!s || !s->terminal->inWindow()) return;
    FileChoice choice;
    choice.button = "Add";
    choice.message = "Choose photos or files for Claude";
    choice.folder = downloadsFolder();
    choice.multiple = true;
    choice.filesOnly = true;
    std::weak_ptr<SessionUI> weak = weak_from_this();
    s->terminal->chooseFiles(choice, [weak](std::vector<std::string> paths) {
        if (auto ui = weak.lock()) ui->attach(paths);
    });
}

// ----- The new-button form ----------------------------------------------------------------------

void SessionUI::newAction(const std::string& brand) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    CoreEngine& engine = ctx->engine;
    const auto plain = engine.newActionItem();
    const auto tool = ctx->tools.tool(brand);
    std::optional<BarItem> branded;
    // Builds the tool's variant by editing the plain item's JSON. For brand "acme" with the tool
    // name "Acme", the id becomes "new-action-acme", the label "New Acme button", and the action's
    // text gains "For Acme: " in front. The id keeps the "new-action" prefix that setMode looks
    // for, so the overlay window is not closed when the form opens.
    if (plain && tool)
        if (auto object = JSONValue::parse(plain->json()); object && object->isObject()) {
            const std::string& name = tool->name;
            JSONValue action = (*object)["action"].value_or(JSONValue::object());
            action = action.with("text", "For " + name + ": " + action.stringOr("text"));
            // Only the first input is reworded, and only when it is an object; further inputs are
            // carried over unchanged.
            if (auto inputs = action["inputs"]; inputs && inputs->arrayItems() && !inputs->arrayItems()->empty() &&
                                                (*inputs->arrayItems())[0].isObject()) {
                JSONValue::Array list = *inputs->arrayItems();
                list[0] = list[0]
                              .with("label", "What should the " + name + " button do?")
                              .with("placeholder", "Describe it in your own words");
                action = action.with("inputs", JSONValue(std::move(list)));
            }
            branded = BarItem::decode(
                object->with("action", action).with("label", "New " + name + " button").with("id", "new-action-" + brand));
        }
    // Set before the form opens, so that the next proposal is attributed to it.
    pendingNewAction = true;
    if (branded)
        activate(*branded, std::nullopt, std::nullopt, false);
    else if (plain)
        activate(*plain, std::nullopt, std::nullopt, false);
}

void SessionUI::newAction(const Prefill& prefill) {
    auto ctx = contextOf(*this);
    if (!ctx) return;
    pendingNewAction = true;
    if (auto item = ctx->engine.newActionItem()) activate(*item, std::nullopt, std::nullopt, false);
    // Trimming comes first, so surrounding blanks do not use up the 600 limit.
    const std::string text = Text::prefix(Text::trim(prefill.text), prefillLimit);
    // Read after activate, because the description can only be filled in on a card that is now
    // open; otherwise the text is dropped.
    const Mode& now = mode.get();
    if (text.empty() || now.kind != Mode::Kind::action || !now.action) return;
    ActionContext context = *now.action;
    context.values["description"] = text;
    // Written straight to the published mode, not through setMode: the same card stays open, so
    // the overlay is not touched and modeSet is not emitted a second time.
    mode.set(Mode::forAction(std::move(context)));
}

// ----- Keys sent from the phone -----------------------------------------------------------------

void SessionUI::saveKeyFromPhone(const BarItem& item, const std::optional<std::string>& takeoverId,
                                 const std::string& value, std::function<void(std::optional<std::string>)> done) {
    auto ctx = contextOf(*this);
    auto s = session.lock();
    if (!ctx || !s) {
        done(std::string("This tab is closed."));
        return;
    }
    // The item is resolved with no typed values, so a name the user would still have to enter is
    // missing here and fails the check below.
    const JSONValue action = ctx->engine.resolve(item, {}).action;
    const ActionRecord record = ActionRecord::from(action);
    const std::string& name = record.name;
    if (record.type != "envValue" || !isEnvironmentName(name)) {
        done(std::string(noNameFromPhone));
        return;
    }
    // Trimmed before the checks, so a value of blanks alone counts as empty; the trimmed text is
    // also what gets stored.
    const std::string key = Text::trim(value);
    if (key.empty()) {
        done(std::string(noValueFromPhone));
        return;
    }
    // A line break inside the value would add lines of its own to an environment file.
    if (key.find_first_of("\r\n") != std::string::npos) {
        done(std::string(lineBreakInKey));
        return;
    }
    std::weak_ptr<SessionUI> weak = weak_from_this();
    // The callback holds its own copies of the item, the action and the key, since the caller's
    // references may be gone by the time saving ends. The done callback is moved in last, after
    // the early refusals that call it directly.
    Actions::saveEnv(name, key, record, s->project, ctx->engine,
                     [weak, item, action, takeoverId, key, done = std::move(done)](Actions::Outcome outcome) {
                         auto ui = weak.lock();
                         auto ctx = ui ? contextOf(*ui) : nullptr;
                         if (!ctx) return;
                         // A failed save passes its message to the phone and leaves the takeover
                         // and the item open for another try.
                         if (!outcome.ok()) {
                             done(outcome.error().message);
                             return;
                         }
                         CoreEngine& engine = ctx->engine;
                         const std::optional<std::string> message = *outcome;
                         // The takeover is marked done before it is dismissed; a key sent without
                         // a takeover id skips both steps.
                         if (takeoverId) {
                             engine.markAsk(*takeoverId, "done", "saved from your phone");
                             engine.dismiss(*takeoverId);
                         }
                         // The key goes in as the withheld value, which keeps it out of what
                         // Claude is told even if the outcome's message contains it.
                         ui->report(item, action, true, message, false, std::string(), key);
                         engine.completed(item.id);
                         if (message) ui->toast(*message);
                         done(std::nullopt);
                     });
}

}  // namespace tarvish
