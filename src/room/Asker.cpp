#include "room/Asker.hpp"

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "sessions/Session.hpp"

namespace tarvish::Asker {

void ask(const AskPick&, const std::string&, const std::string&, const std::shared_ptr<Session>&, const std::string&) {}

std::string storeKey(const Session& session) {
    if (auto app = session.app.lock()) {
        auto bar = app->bars.get().find(session.id);
        if (bar != app->bars.get().end() && bar->second.claudeSessionId && !bar->second.claudeSessionId->empty())
            return *bar->second.claudeSessionId;
    }
    return session.id;
}

Voices voices;

// No guest can answer until the guests' work lands: nobody counts as mentioned.
Mentions mentioned(const std::string& prompt) { return voices.mentioned ? voices.mentioned(prompt) : Mentions{}; }

void askMentions(const std::string& prompt, const std::vector<std::string>& guests, Session& session,
                 std::function<void(std::vector<AskedAnswer>)> finished) {
    if (voices.askMentions) return voices.askMentions(prompt, guests, session, std::move(finished));
    if (finished) finished({});
}

void askRoom(const std::string&, const std::vector<std::string>&, Session&) {}
void welcome(const std::string&, Session&) {}

JSONValue mentionList(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late) {
    JSONValue::Array list;
    for (const auto& a : answers)
        list.push_back(JSONValue::object({{"who", a.who}, {"text", a.answer}, {"failed", a.failed}}));
    for (const auto& who : late)
        list.push_back(JSONValue::object({{"who", who}, {"text", "No reply in time."}, {"failed", true}}));
    return JSONValue(std::move(list));
}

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
