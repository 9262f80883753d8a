/*
 * Answers the socket requests that a chat makes of its bar: open a tab, put a question, propose
 * buttons, share something or read the bar's state. Most handlers first look up the session named
 * by txSession and refuse if it is unknown, then let the engine check or prepare the content
 * before the session's controller shows it. The reply callback is either called at once or handed
 * on with the question, proposal or share, so that the answer goes out later. A handler that hands
 * it on must not also call it.
 */
#include "app/BarRequests.hpp"

#include <glib.h>

#include <cmath>
#include <regex>

#include "core/BarModel.hpp"
#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/Updates.hpp"
#include "sessions/DetachedTarget.hpp"
#include "app/AppPhoneContext.hpp"
#include "phone/Delivery.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareApproval.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"

namespace tarvish::BarRequests {

namespace {

// Both text limits are inclusive and measured with Text::count: a question of 90 passes and one of
// 91 is refused.
constexpr size_t questionLimit = 90;
constexpr size_t optionLimit = 18;
constexpr size_t mostOptions = 3;
constexpr double fullScreenDelay = 0.3;

std::string txSessionOf(const JSONValue& request) { return request.stringAt("txSession").value_or(""); }

std::string newId() {
    char* uuid = g_uuid_string_random();
    // GLib allocates the string and leaves freeing it to the caller, so it is copied before
    // g_free.
    std::string id = uuid;
    g_free(uuid);
    return id;
}

std::optional<std::string> claudeSessionOf(AppState& app, const std::string& sessionId) {
    auto found = app.bars.get().find(sessionId);
    // A session with no bar entry yet gives nullopt, which the engine calls below take as it is.
    if (found == app.bars.get().end()) return std::nullopt;
    return found->second.claudeSessionId;
}

JSONValue array(std::vector<JSONValue> items) { return JSONValue(JSONValue::Array(std::move(items))); }

}  // namespace

// Cleans the request before judging it: options that are not strings or are blank are dropped
// without an error, and only the rest are counted. Thus "Yes", a blank and "No" make a valid
// question with two options, while four usable options refuse the whole question rather than
// losing the last one.
std::optional<Question> Question::from(const JSONValue& ask) {
    Question q;
    q.text = Text::trim(ask.stringAt("question").value_or(""));
    if (auto options = ask["options"]; options && options->arrayItems())
        for (const auto& option : *options->arrayItems())
            if (auto text = option.string())
                if (auto trimmed = Text::trimBlanks(*text); !trimmed.empty()) q.options.push_back(trimmed);
    // The length is taken after trimming, so blanks around the text do not count towards the
    // limit. A single '<' anywhere refuses the question.
    if (q.text.empty() || Text::count(q.text) > questionLimit || q.text.find('<') != std::string::npos) return std::nullopt;
    if (q.options.empty() || q.options.size() > mostOptions) return std::nullopt;
    // One option that is too long refuses the whole question; nothing is cut short.
    for (const auto& option : q.options)
        if (Text::count(option) > optionLimit) return std::nullopt;
    return q;
}

void openSession(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string cwd = request.stringAt("cwd").value_or("");
    // Only an absolute path is taken as the folder; a relative or missing one falls back to the
    // home folder.
    const std::string folder = cwd.rfind("/", 0) == 0 ? cwd : Paths::home();
    // The resume id becomes part of a command line, so it must be exactly 36 hex digits or
    // hyphens. A value with a space, quote or semicolon does not match, and plain claude is
    // started instead of reporting an error.
    static const std::regex sessionIdShape("^[0-9a-fA-F-]{36}$");
    const auto resume = request.stringAt("resume");
    const std::string command = resume && std::regex_match(*resume, sessionIdShape) ? "claude --resume " + *resume : "claude";
    app.newSession(folder, command);

    // Claude asked from a full-screen program: follow it into full screen.
    if (auto target = DetachedTarget::find(request.stringAt("bundleId").value_or("")))
        if (DetachedTarget::isFullScreen(target->pid)) {
            // The window state is read when the delay ends, not now, so a window that has gone
            // full screen meanwhile is left alone. The weak pointer lets the application state go
            // away during the wait.
            std::weak_ptr<AppState> weak = app.weak_from_this();
            MainQueue::afterDetached(fullScreenDelay, [weak] {
                if (auto state = weak.lock(); state && !state->viewPrefs().fullScreen().get())
                    state->viewPrefs().fullScreen().set(true);
            });
        }
    reply(std::string(plainOk));
}

void ask(AppState& app, const JSONValue& request, AppState::Reply reply) {
    // The controller is looked up only for a session that still exists, so one null check covers
    // both a missing session and a missing controller.
    auto controller = app.session(txSessionOf(request)) ? app.ui(txSessionOf(request)) : nullptr;
    if (!controller) {
        reply(std::string(unknownSession));
        return;
    }
    auto question = Question::from(request["ask"].value_or(JSONValue()));
    if (!question) {
        reply(std::string(invalidQuestion));
        return;
    }
    // An older question's request gets a null choice; this one is answered when the user picks.
    controller->putQuestion(SessionUI::AskPrompt{question->text, question->options}, [reply](std::optional<std::string> choice) {
        // No choice is sent as a JSON null, so the choice key is present in either case.
        reply(JSONValue::object({{"choice", choice ? JSONValue(*choice) : JSONValue()}}).json());
    });
}

// Has the engine turn a step's name and arguments into an action, then sends that action down the
// same path as suggest. Missing arguments are passed as an empty object.
void step(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = txSessionOf(request);
    const auto name = request.stringAt("name");
    if (!app.session(tx) || !name) {
        reply(std::string(unknownSession));
        return;
    }
    const auto args = request["args"];
    // An answer that does not parse is replaced by a null value, so it meets the same checks as a
    // refused step.
    const auto answer = JSONValue::parse(app.engine().stepAction(*name, args ? args->json() : std::string("{}")))
                            .value_or(JSONValue());
    const auto action = answer["action"];
    if (answer.boolAt("ok") == std::optional<bool>(true) && action) {
        reply(app.suggestion(*action, request.stringAt("cwd"), tx));
        return;
    }
    // The engine's own error is passed on if there is one, wrapped in a list because the errors
    // key holds an array.
    const JSONValue error = answer["error"].value_or(JSONValue("unknown step"));
    reply(JSONValue::object({{"status", "invalid"}, {"errors", JSONValue::array({error})}}).json());
}

void suggest(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = txSessionOf(request);
    const auto action = request["action"];
    if (!app.session(tx) || !action) {
        reply(std::string(unknownSession));
        return;
    }
    reply(app.suggestion(*action, request.stringAt("cwd"), tx));
}

// Checks a single button with the engine and shows it as a proposal. On success nothing is replied
// here: the reply moves into the Proposal. On failure the errors go back at once.
void propose(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = txSessionOf(request);
    auto controller = app.session(tx) ? app.ui(tx) : nullptr;
    if (!controller) {
        reply(std::string(unknownSession));
        return;
    }
    const auto button = request["button"];
    // A missing button is sent on as the text null, so the engine judges it and the failure is
    // recorded and answered like other invalid buttons.
    const std::string raw = button ? button->json() : std::string("null");
    // The engine is given the buttons that already exist from four places: installed actions, the
    // user's, those of all projects and the session's.
    std::vector<JSONValue> installed = app.installedActions();
    const ButtonStore& store = app.buttons();
    const auto projectButtons = store.allProjects();
    installed.insert(installed.end(), store.user().begin(), store.user().end());
    installed.insert(installed.end(), projectButtons.begin(), projectButtons.end());
    installed.insert(installed.end(), store.session().begin(), store.session().end());

    CoreEngine& engine = app.engine();
    const JSONValue result = engine.prepareProposal(raw, claudeSessionOf(app, tx), tx, array(std::move(installed)));
    // Taken before the outcome is checked, so the usage record carries the source whether the
    // button is shown or refused.
    const std::string src = controller->takeProposalSource();
    const auto prepared = result["button"];
    if (result.boolAt("ok") == std::optional<bool>(true) && prepared) {
        engine.usageProposalSingle("proposal_shown", *prepared, src, std::nullopt);
        controller->present(Proposal{newId(), *prepared, result["summary"].value_or(JSONValue()), std::move(reply), src});
        return;
    }
    const JSONValue errors = result["errors"].value_or(JSONValue(JSONValue::Array{}));
    engine.usageProposalSingle("proposal_invalid", button, src, errors);
    reply(JSONValue::object({{"status", "invalid"}, {"errors", errors}}).json());
}

// Works like propose for several buttons at once, but a missing proposal is refused here instead
// of going to the engine, and the comparison list holds only the installed actions and the user's
// buttons.
void proposeBatch(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = txSessionOf(request);
    auto controller = app.session(tx) ? app.ui(tx) : nullptr;
    const auto proposal = request["proposal"];
    if (!controller || !proposal) {
        reply(std::string(unknownSession));
        return;
    }
    const std::string raw = proposal->json();
    std::vector<JSONValue> installed = app.installedActions();
    installed.insert(installed.end(), app.buttons().user().begin(), app.buttons().user().end());

    CoreEngine& engine = app.engine();
    const JSONValue result = engine.prepareBatch(raw, tx, claudeSessionOf(app, tx), array(std::move(installed)));
    std::vector<JSONValue> items;
    if (auto list = result["items"]; list && list->arrayItems()) items = *list->arrayItems();
    const std::string src = controller->takeProposalSource();
    // Recorded before the empty check, so a batch with no usable item is counted too.
    engine.usageProposalShown(raw, result, src);
    const JSONValue invalid = result["invalid"].value_or(JSONValue(JSONValue::Array{}));
    // One usable item is enough to show the batch. With two good items and one bad, the controller
    // gets all three, the bad one in the invalid list; only a batch with no good item is answered
    // straight away.
    if (items.empty()) {
        reply(JSONValue::object({{"status", "invalid"}, {"invalid", invalid}}).json());
        return;
    }
    controller->presentBatch(std::move(items), invalid, std::move(reply), result, src);
}

// Builds the bar's state as one object. The shortcuts and summary keys are there in every case;
// ask, toast, takeover and claudeAsk appear only when there is something to tell. The time is
// passed in, in milliseconds.
JSONValue barSummary(AppState& app, const std::string& sessionId, double nowMs) {
    auto found = app.bars.get().find(sessionId);
    // A session without a bar entry is read as the empty model, so the code below needs no null
    // checks.
    const BarModel& model = found == app.bars.get().end() ? BarModel::empty() : found->second;

    JSONValue::Array shortcuts;
    for (const auto* list : {&model.pinned, &model.contextual})
        for (const auto& item : *list) shortcuts.push_back(JSONValue(item.label));
    JSONValue out = JSONValue::object({{"shortcuts", JSONValue(std::move(shortcuts))}});

    if (auto controller = app.ui(sessionId)) {
        if (const auto& question = controller->askPrompt.get()) {
            JSONValue::Array options;
            for (const auto& o : question->options) options.push_back(JSONValue(o));
            out = out.with("ask", JSONValue::object({{"question", question->question}, {"options", JSONValue(std::move(options))}}));
        }
        if (const auto& toast = controller->toastText.get()) out = out.with("toast", *toast);
    }
    bool macOnly = false;
    if (model.takeover) {
        JSONValue::Array labels;
        for (const auto& item : model.takeover->items) labels.push_back(JSONValue(item.label));
        out = out.with("takeover", JSONValue::object({{"kind", model.takeover->kind},
                                                      {"question", model.takeover->question},
                                                      {"cta", model.takeover->cta},
                                                      {"items", JSONValue(std::move(labels))}}));
        // A takeover without items counts as macOnly, and that test must come first: front() on an
        // empty list is undefined behaviour. Otherwise the first item alone decides.
        macOnly = model.takeover->items.empty() ||
                  Delivery::of(model.takeover->items.front(), std::nullopt, 1, sessionId, *appPhoneContext(app.shared_from_this())).macOnly;
    }

    const auto record = JSONValue::parse(app.engine().lastAsk(sessionId));
    // With no readable record the summary is the fixed text and claudeAsk is left out.
    if (!record || !record->isObject()) return out.with("summary", noAskSummary);
    JSONValue::Object claudeAsk = *record->objectItems();
    const auto at = claudeAsk.find("at");
    if (at != claudeAsk.end()) {
        // The stored time becomes an age in whole seconds: at 8000 and now 10900 give 2.9, cut to
        // 2. A time ahead of the clock gives 0, not a negative age.
        if (auto ms = at->second.number())
            claudeAsk["secondsAgo"] = JSONValue(std::max(0.0, std::trunc((nowMs - *ms) / 1000.0)));
        // Removed even when it is not a number, in which case no secondsAgo is added either.
        claudeAsk.erase("at");
    }
    // The summary is made from the untouched record, which still has its at value; only the copy
    // was changed.
    return out.with("claudeAsk", JSONValue(std::move(claudeAsk))).with("summary", AppState::askSummary(*record, macOnly));
}

void bar(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const std::string tx = txSessionOf(request);
    if (!app.session(tx)) {
        reply(std::string(unknownSessionError));
        return;
    }
    // GLib gives microseconds, while barSummary works in milliseconds.
    const double nowMs = static_cast<double>(g_get_real_time()) / 1000.0;
    std::string text = barSummary(app, tx, nowMs).json();  // an object's keys come out sorted
    reply(text == "null" ? std::string("{}") : text);
}

void update(AppState&, const JSONValue&, AppState::Reply reply) {
    MainQueue::post([reply = std::move(reply)] {
        auto& updates = Updates::shared();
        // The socket hears the first sentence only.
        auto answered = std::make_shared<bool>(false);
        // The flag is shared because this callback may run more than once and be copied, and each
        // copy must see that the answer has gone. The build is captured before updateNow starts,
        // so the reply names the build the update began from.
        updates.updateNow([reply, answered, current = updates.currentBuild](const std::string& said) {
            if (*answered) return;
            *answered = true;
            reply(JSONValue::object({{"current", current}, {"said", said}}).json());
        });
    });
}

// Makes a share from the request, refuses it early if it cannot go out, and otherwise leaves the
// answer to ShareApproval.
void share(AppState& app, const JSONValue& request, AppState::Reply reply) {
    auto session = app.session(txSessionOf(request));
    if (!session) {
        reply(JSONValue::object({{"status", "error"}, {"message", noBarForChat}}).json());
        return;
    }
    const std::string key = Asker::storeKey(*session);
    ShareStore::Request made;
    // The sender and the root are set here and not read from the request, so a request cannot name
    // another sender or project. Only cwd may come from it, with the session's folder as the
    // fallback.
    made.by = "claude";
    made.to = request.stringAt("to").value_or("");
    made.root = session->project;
    made.cwd = request.stringAt("cwd").value_or(session->cwd.get());
    made.path = request.stringAt("file");
    made.lines = request.stringAt("lines");
    made.text = request.stringAt("text");
    made.note = request.stringAt("note");
    made.turn = ShareStore::shared().load(key).turn;

    auto part = ShareStore::make(made, app.engine());
    if (!part.ok()) {
        const std::string& reason = part.error().message;
        trace("share refused: " + (reason.empty() ? std::string("?") : reason));
        reply(JSONValue::object({{"status", "refused"}, {"message", reason.empty() ? std::string("Not shared.") : reason}})
                  .json());
        return;
    }
    // Checked before ShareApproval is called, so no approval is started for a room that has
    // nothing in it.
    if (part->to == "room" && RoomStore::shared().room(key).empty()) {
        reply(JSONValue::object({{"status", "refused"}, {"message", emptyRoom}}).json());
        return;
    }
    ShareApproval::claude(session, key, *part, [reply](std::string answer) { reply(std::move(answer)); });
}

}  // namespace tarvish::BarRequests
