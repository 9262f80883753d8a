// Guest mentions in prompts: a prompt that @mentions guests asks them before it goes on, while
// Claude Code waits for the answer of its UserPromptSubmit hook. When every mentioned guest has
// answered, or the time is up, the hook is answered: a prompt for guests only is stopped and the
// guests' answers are what the user sees; a prompt that also mentions Claude goes on with the
// answers as extra context.
#include <algorithm>
#include <memory>

#include "app/AppState.hpp"
#include "app/PromptRoad.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "phone/PhoneLink.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

namespace {


// A script function without a result arrives as the text "undefined", which becomes an empty
// string here.
std::string scriptText(CoreEngine& engine, std::string_view name, std::initializer_list<CoreEngine::Arg> args) {
    std::string text = engine.string(name, args);
    return text == "undefined" ? std::string() : text;
}

// Two identifiers denote the same guest: the same provider, and for Claude guests the same id.
bool sameGuest(const std::string& a, const std::string& b) {
    // Two identifiers of one provider other than claude match even when the rest differs, while
    // two different Claude guests stay apart.
    const std::string provider = Guest::provider(a);
    return provider == Guest::provider(b) && (provider != "claude" || a == b);
}

// Only for the trace: the script's full list of mentions is logged beside the guests that the
// round will ask. A reply that does not parse logs an empty list.
void traceMentioned(AppState& app, const std::string& prompt, const Asker::Mentions& mentioned) {
    auto found = JSONValue::parse(scriptText(app.engine(), "guestMentions", {prompt}));
    const std::vector<std::string> all = found ? JSONValue::texts((*found)["guests"]) : std::vector<std::string>{};
    trace("mention: guests=" + Text::join(mentioned.guests, ",") +
          " claude=" + (mentioned.claude ? "true" : "false") + " mentioned=" + Text::join(all, ","));
}

// One mention round. Held by the asker's completion and by the time-out; whichever comes
// second finds it done and does nothing.
class MentionRound : public std::enable_shared_from_this<MentionRound> {
public:
    // Weak, like the session below: a round can wait for minutes and must not keep a closed tab or
    // the state alive. The id and chat key are copies, so finish() works without the session.
    std::weak_ptr<AppState> app;
    std::weak_ptr<Session> session;
    std::string sessionId;
    std::string chatKey;
    std::string prompt;
    std::string event;
    std::vector<std::string> guests;
    bool claude = false;
    // Called once per finished round; done_ guards it.
    PromptRoad::Answer answer;
    std::chrono::system_clock::time_point since;

    // Needs every field set beforehand, as startRound() does. The two callbacks own the round from
    // here on, since the caller's pointer is soon gone.
    void start(double within) {
        auto s = session.lock();
        if (!s) return;
        auto self = shared_from_this();
        Asker::askMentions(prompt, guests, *s, [self](std::vector<AskedAnswer> answers) {
            if (self->done_) return;
            self->answers_ = std::move(answers);
            self->finish(false);
        });
        // The timer is not cancelled when the answers come first; it then fires and finds done_
        // set.
        MainQueue::afterDetached(within, [self] { self->timedOut(); });
    }

private:
    bool done_ = false;
    std::vector<AskedAnswer> answers_;

    // The asker hands over its answers only as a whole, so at the time-out those that did arrive
    // are gathered from the chat's store.
    void timedOut() {
        if (done_) return;
        answers_.clear();
        for (const auto& item : AskedStore::shared().items(chatKey)) {
            // Questions still open, and answers from before this round, do not count.
            if (item.pending || item.at < since) continue;
            if (std::any_of(guests.begin(), guests.end(), [&](const auto& g) { return sameGuest(item.who, g); }))
                answers_.push_back(item);
        }
        finish(true);
    }

    void finish(bool late) {
        if (done_) return;
        // Set before the answer goes out, so that nothing called from here on can finish the round
        // a second time.
        done_ = true;
        auto state = app.lock();
        if (!state) {
            answer(std::string());  // the copies still wait: let Claude Code go on
            return;
        }
        CoreEngine& engine = state->engine();
        std::vector<std::string> unanswered;
        // A guest is listed as unanswered only after a time-out. When the asker completes, its
        // list is taken as it is.
        if (late)
            for (const auto& g : guests)
                if (std::none_of(answers_.begin(), answers_.end(), [&](const auto& a) { return sameGuest(a.who, g); }))
                    unanswered.push_back(g);
        trace("mention through guests=" + std::to_string(guests.size()) + " answered=" +
              std::to_string(answers_.size()) + " late=" + std::to_string(unanswered.size()));

        if (claude) {
            // Taking empties the session's queue, so the waiting messages travel in this answer
            // and are not delivered again by a later hook.
            const auto queued = state->takeForClaude(sessionId);
            const std::string more = queued.empty() ? "" : PromptRoad::queuedLead + Text::join(queued, " ");
            answer(Asker::mentionContext(answers_, unanswered, event, more, engine).json());
        } else {
            // The prompt stops here and Claude does not see this reply, so what it should know is
            // queued for a later hook answer.
            auto [reply, aside] = Asker::mentionStop(answers_, unanswered, prompt, engine);
            if (!aside.empty()) state->queueForClaude(sessionId, aside);
            answer(reply);
        }

        auto& store = AskedStore::shared();
        for (auto item : answers_) {
            // A failed answer is not marked as sent, and this loop leaves its stored item alone.
            if (item.failed) continue;
            item.sentToClaude = true;
            // The list is read afresh for each answer, because save() replaces the whole list and
            // an older copy would undo the previous step. An item with the same id is overwritten,
            // otherwise the answer is appended.
            auto items = store.items(chatKey);
            auto same = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == item.id; });
            if (same != items.end()) *same = item;
            else items.push_back(item);
            store.save(chatKey, std::move(items));  // keeps the newest 60
        }
    }
};

// False means that no guest is mentioned and the reply will not be called, so the caller still has
// to answer the hook.
bool startRound(AppState& app, const std::string& prompt, Session& session, const std::string& event, double within,
                PromptRoad::Answer reply, const Asker::Mentions& mentioned) {
    if (mentioned.guests.empty()) return false;
    auto round = std::make_shared<MentionRound>();
    round->app = app.weak_from_this();
    round->session = session.weak_from_this();
    round->sessionId = session.id;
    round->chatKey = Asker::storeKey(session);
    round->prompt = prompt;
    round->event = event;
    round->guests = mentioned.guests;
    round->claude = mentioned.claude;
    round->answer = std::move(reply);
    // One second of slack for the age test in timedOut(): a round started at 10.4 s accepts items
    // stamped from 9.4 s on, so one stamped 10.0 s still counts.
    round->since = std::chrono::system_clock::now() - std::chrono::seconds(1);
    round->start(within);
    return true;
}

}  // namespace

bool AppState::answerMentions(const std::string& prompt, Session& session, const std::string& event, double within,
                              std::function<void(std::optional<std::string>)> reply) {
    const auto mentioned = Asker::mentioned(prompt, engine());
    traceMentioned(*this, prompt, mentioned);
    return startRound(*this, prompt, session, event, within, std::move(reply), mentioned);
}

namespace PromptRoad {

// False leaves the hook to the caller. True means that it is answered later, through answer or,
// when no round comes about, through wayBack.
bool startMentions(AppState& app, const std::shared_ptr<Session>& session, const std::string& prompt,
                   const std::string& event, Answer answer, std::function<void()> wayBack) {
    if (!session) return false;
    const auto missing = GuestKeyAsk::missing(prompt);
    // With no key missing the round starts at once. A prompt sent from the phone also skips the
    // key form, which would open on the computer.
    if (missing.empty() || PhoneLink::shared().sentFromPhone(prompt))
        return app.answerMentions(prompt, *session, event, mentionWaitSeconds, std::move(answer));

    const double opened = MainQueue::now();
    std::weak_ptr<AppState> weakApp = app.weak_from_this();
    std::weak_ptr<Session> weakSession = session;
    GuestKeyAsk::show(missing, [weakApp, weakSession, prompt, event, answer, wayBack, opened](std::vector<std::string> skipped) {
        auto state = weakApp.lock();
        auto s = weakSession.lock();
        if (!state || !s) {
            wayBack();  // the session closed meanwhile: the copies still get the plain answer
            return;
        }
        if (!skipped.empty())
            if (auto controller = state->ui(s->id)) {
                std::vector<std::string> names;
                const auto& table = Guest::providers();
                // Ids become display names by way of the provider table; an id that is not in it
                // is left out of the toast.
                for (const auto& id : skipped)
                    for (const auto& p : table)
                        if (p.id == id) names.push_back(p.name);
                controller->toast("No key for " + Text::join(names, " or ") + ": skipped", false, false);
            }
        // Time spent on the form comes off the wait, because Claude Code's hook has been waiting
        // all along. With a wait of 165 s, a form open for 40 s leaves 125 s; after a very long
        // one the guests still get leastMentionWaitSeconds.
        const double waited = MainQueue::now() - opened;
        const auto mentioned = Asker::mentioned(prompt, state->engine());
        traceMentioned(*state, prompt, mentioned);
        const double within = std::max(mentionWaitSeconds - waited, leastMentionWaitSeconds);
        // The caller was told true long ago, so a prompt left without guests can only be answered
        // through wayBack.
        if (!startRound(*state, prompt, *s, event, within, answer, mentioned)) wayBack();
    });
    return true;
}

}  // namespace PromptRoad
}  // namespace tarvish
