/*
 * Runs an asking from question to stored answer, and builds the texts that pass answers on to
 * Claude. start() makes the pending record and a shared Request, the inner ask() builds, scrubs
 * and sends the prompt on a worker, and complete() finishes the record on the main thread. A retry
 * goes back to the inner ask() under the old id, while a follow-up after sharing goes through
 * start() and gets a new one. The Request holds its session weakly, so the chat key fixed at the
 * start decides where the answer lands.
 */
#include "room/Asker.hpp"

#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/AskedStore.hpp"
#include "room/GroupChat.hpp"
#include "room/RoomSession.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareApproval.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionName.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::Asker {

namespace {

// A core-script answer through the session's application ("" when the script gives none).
std::string scriptText(const std::weak_ptr<Session>& session, std::string_view name,
                       const std::vector<CoreEngine::Arg>& args) {
    // The local pointer keeps the session alive for the length of the call; for a session that is
    // gone the script is still called, with null.
    auto s = session.lock();
    return RoomSession::script(s.get(), name, args);
}

std::optional<std::string> keyOf(const std::weak_ptr<Session>& session) {
    if (auto s = session.lock()) return storeKey(*s);
    return std::nullopt;
}

std::optional<std::string> cwdOf(const std::weak_ptr<Session>& session) {
    auto s = session.lock();
    if (!s) return std::nullopt;
    return s->cwd.get();
}

// The asking step: the prompt and the answer on a worker, the completion on the main thread.
void ask(AskedAnswer pending, std::shared_ptr<Request> request);

// Turns the pending record into the finished one. The order matters: share requests are taken out
// of the answer first, then `shape` sees the cleaned text, then the record is stored, and only
// then is `update` told.
void complete(AskedAnswer record, std::shared_ptr<Request> request, Answered got) {
    record.pending = false;
    record.failed = got.failed;
    record.answer = got.text;
    record.problem = got.problem;
    std::vector<JSONValue> needs;
    if (record.mode == "context" && !got.failed) {
        // Lines of the answer that ask to see files or diffs: they leave the answer and become
        // one share question on the bar.
        auto parsed = JSONValue::parse(scriptText(request->session, "parseNeeds", {record.answer}));
        auto asked = parsed && parsed->isObject() ? (*parsed)["needs"] : std::nullopt;
        const auto* list = asked ? asked->arrayItems() : nullptr;
        if (list && !list->empty()) {
            needs = *list;
            if (auto text = parsed->stringAt("text")) record.answer = *text;
            if (Text::trim(record.answer).empty()) {
                std::vector<std::string> titles;
                for (const auto& need : *list) titles.push_back(scriptText(request->session, "needTitle", {need.json()}));
                record.answer = "I need to see " + Text::join(titles, ", ") + " to answer this properly.";
            }
        }
    }
    // A false from `shape` keeps the record out of the store, but the writing mark set by start()
    // is still taken away below.
    const bool keep = request->shape ? request->shape(record) : true;
    const auto& key = request->chatKey;
    if (key) {
        if (keep) AskedStore::shared().upsert(*key, record);
        if (!request->silent) RoomStore::shared().stopWriting(*key, record.who);
    }
    auto& retry = retries();
    // Only a missing key or a keychain problem can be put right by the user and tried again. An
    // empty `problem` equals neither word, so a good answer takes the other branch.
    if (record.problem == std::string("key") || record.problem == std::string("keychain")) {
        // The entry holds copies of the record and the request, so the retry keeps the id and its
        // result replaces the failed answer in place.
        retry[record.id] = [record, request] {
            AskedAnswer again = record;
            again.pending = true;
            again.failed = false;
            again.problem.reset();
            again.answer.clear();
            if (const auto& k = request->chatKey) {
                AskedStore::shared().upsert(*k, again);
                if (!request->silent) RoomStore::shared().startWriting(*k, again.who);
            }
            if (request->update) request->update(again);
            ask(again, request);
        };
    } else {
        // Also clears the entry of a retry that has now ended in some other way.
        retry.erase(record.id);
    }
    if (request->update) request->update(record);
    auto session = request->session.lock();
    // A follow-up that asks for still more files opens no second share question, which ends the
    // chain after one round.
    if (!needs.empty() && session && key && !request->followUp) {
        // After "Share" the guest is asked again, with the shared parts in its prompt.
        auto again = std::make_shared<Request>(*request);
        // The flag is set on a copy, because the first request may still be held by a retry. The
        // copy carries the chat key along, so start() does not look it up again.
        again->followUp = true;
        ShareApproval::request(session, *key, record.who, needs, session->project, [again] { start(*again); });
    }
}

void ask(AskedAnswer pending, std::shared_ptr<Request> request) {
    // Read here on the main thread, before the worker starts, and handed over as a copy.
    const auto cwd = cwdOf(request->session);
    Background::run([pending, request, cwd] {
        std::string prompt = request->prompt ? request->prompt(pending.who) : std::string();
        // The conversation may hold what Claude read out of the project's files: the share
        // rule's secrets are taken out of everything a guest is sent.
        std::vector<std::string> removed;
        // The script engine runs on the main thread. The worker waits for it, which is what lets
        // the lambda change `prompt` and `removed` by reference.
        MainQueue::runOnMain([&] {
            auto s = request->session.lock();
            prompt = withoutSecrets(prompt, RoomSession::engine(s.get()), &removed);
        });
        prompt = withoutSecrets(prompt);
        // The trace gets the length of the prompt and the number of removed kinds, never the text.
        trace("ask job=" + pending.job + " who=" + pending.who + " mode=" + pending.mode +
              " chars=" + std::to_string(Text::count(prompt)) +
              (removed.empty() ? std::string() : " secrets-removed=" + std::to_string(removed.size())));
        Answered got = answerer()(pending.who, prompt, cwd);
        MainQueue::post([pending, request, got] { complete(pending, request, got); });
    });
}

}  // namespace

// The result can change during a session's life, once its bar learns a Claude session id; an empty
// id counts as unknown. Callers that need a steady key must keep the first one, as start() does.
std::string storeKey(const Session& session) {
    if (auto context = session.context.lock()) {
        const auto& bars = context->table.bars.get();
        auto bar = bars.find(session.id);
        if (bar != bars.end() && bar->second.claudeSessionId && !bar->second.claudeSessionId->empty())
            return *bar->second.claudeSessionId;
    }
    return session.id;
}

// Filled and cleared by complete(), keyed by record id; an entry stays until an asking with that
// id completes again.
std::map<std::string, std::function<void()>>& retries() {
    static std::map<std::string, std::function<void()>> table;
    return table;
}

std::string identity(const std::string& who) {
    const std::string provider = Guest::provider(who);
    if (provider == "claude") return who;
    // The colon must have something after it: "name:" has its colon at 4 and a size of 5, so it
    // counts as bare and gets the provider's chosen model.
    const size_t colon = who.find(':');
    if (colon != std::string::npos && colon + 1 < who.size()) return who;
    return Guest::who(provider);
}

AskedAnswer start(Request r) {
    if (Guest::provider(r.who) != "claude") r.who = identity(r.who);
    AskedAnswer pending;
    pending.id = Text::newUuid();
    pending.who = r.who;
    pending.job = r.job;
    pending.mode = r.mode;
    pending.about = r.about;
    pending.pending = true;
    pending.at = std::chrono::system_clock::now();
    pending.after = r.after;
    if (!r.question.empty()) pending.question = r.question;
    pending.forPrompt = r.forPrompt;
    // A follow-up arrives with its key already set. With no session the key stays empty: the guest
    // is still asked and `update` told, but nothing is stored.
    if (!r.chatKey) r.chatKey = keyOf(r.session);
    auto request = std::make_shared<Request>(std::move(r));
    if (!request->silent) {
        if (const auto& key = request->chatKey) {
            // Stored before the worker starts, so that the finished record finds this one by id
            // and takes its place.
            AskedStore::shared().upsert(*key, pending);
            RoomStore::shared().startWriting(*key, pending.who);
        }
        if (request->update) request->update(pending);
    }
    ask(pending, request);
    return pending;
}

AskedAnswer ask(const AskPick& pick, const std::string& text, const std::string& about,
                const std::shared_ptr<Session>& session, const std::string& after, UpdateFn update) {
    Request r;
    r.who = pick.who;
    r.job = pick.job.empty() ? "ask" : pick.job;
    r.update = std::move(update);
    // Every mode but "context" is recorded as "fresh", so a pick's "text" becomes "fresh" and
    // complete() does not look for share requests in its answer.
    r.mode = pick.mode == "context" ? "context" : "fresh";
    r.question = pick.question.value_or("");
    r.about = about;
    r.session = session;
    if (!after.empty()) r.after = after;
    std::weak_ptr<Session> weak = session;
    if (r.mode == "context" && session) {
        const std::string instruction = scriptText(weak, "hoverInstruction", {r.job, std::string(), std::string("context"), r.question});
        // Runs later on the worker, so it captures copies, and the session weakly so that a
        // waiting asking does not keep it alive.
        r.prompt = [instruction, text, weak](const std::string& who) {
            return GroupChat::prompt(who, instruction, text, weak.lock(), {});
        };
    } else {
        // The whole prompt is made now, the same for whichever guest. A context pick without a
        // session comes here too.
        const std::string prompt = scriptText(weak, "hoverPrompt", {r.job, text, session ? sessionName(*session) : std::string(),
                                                                    std::string("fresh"), std::string(), r.question});
        r.prompt = [prompt](const std::string&) { return prompt; };
    }
    return start(std::move(r));
}

void sendToClaude(const AskedAnswer& answer, Session& session) {
    const std::string text = scriptText(session.weak_from_this(), "hoverForClaude", {answer.job, Guest::fullName(answer.who), answer.about,
                                                           answer.answer, answer.question.value_or("")});
    auto context = session.context.lock();
    // Without a context neither the queueing nor the toast happens.
    if (!context) return;
    RoomSession::queueForClaude(session, text);
    if (auto bar = context->table.ui(session.id)) bar->toast("Claude will see it with your next message", false, false);
}

// Late guests come after the answers and are marked failed, so one answer and one late guest give
// two objects, the second with "No reply in time."
JSONValue mentionList(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late) {
    JSONValue::Array list;
    for (const auto& a : answers)
        list.push_back(JSONValue::object({{"who", a.who}, {"text", a.answer}, {"failed", a.failed}}));
    for (const auto& who : late)
        list.push_back(JSONValue::object({{"who", who}, {"text", "No reply in time."}, {"failed", true}}));
    return JSONValue(std::move(list));
}

JSONValue mentionContext(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late,
                         const std::string& event, const std::string& more, CoreEngine& engine) {
    auto text = [](std::string answer) { return answer == "undefined" ? std::string() : answer; };
    const std::string list = mentionList(answers, late).json();
    const std::string shown = text(engine.string("groupMentionShown", {list}));
    // The last argument tells the script whether the user is already being shown the answers, so
    // `shown` has to be worked out first.
    std::string context = text(engine.string("groupMentionContext", {list, true, !shown.empty()}));
    if (!more.empty()) context += "\n\n" + more;
    JSONValue reply = JSONValue::object(
        {{"hookSpecificOutput", JSONValue::object({{"hookEventName", event}, {"additionalContext", context}})}});
    if (!shown.empty()) reply = reply.with("systemMessage", shown);
    return reply;
}

// Returns the hook reply as JSON text first and the aside second; the caller has to pass the aside
// on, as nothing is queued here.
std::pair<std::string, std::string> mentionStop(const std::vector<AskedAnswer>& answers,
                                                const std::vector<std::string>& late, const std::string& prompt,
                                                CoreEngine& engine) {
    // "undefined" is the engine's answer when the script has no such function or failed.
    auto text = [](std::string answer) { return answer == "undefined" ? std::string() : answer; };
    const std::string list = mentionList(answers, late).json();
    const std::string shown = text(engine.string("groupMentionShown", {list}));
    const std::string aside = text(engine.string("groupMentionAside", {prompt, list}));
    JSONValue reply = JSONValue::object({{"continue", false}, {"stopReason", shown.empty() ? std::string("No reply came back.") : shown}});
    return {reply.json(), aside};
}

}  // namespace tarvish::Asker
