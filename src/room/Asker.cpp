#include "room/Asker.hpp"

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "sessions/Session.hpp"

namespace tarvish::Asker {

std::string storeKey(const Session& session) {
    if (auto app = session.app.lock()) {
        auto bar = app->bars.get().find(session.id);
        if (bar != app->bars.get().end() && bar->second.claudeSessionId && !bar->second.claudeSessionId->empty())
            return *bar->second.claudeSessionId;
    }
    return session.id;
}

// No guest can answer until the guests' work lands: nobody counts as mentioned.
Mentions mentioned(const std::string&) { return {}; }

void askMentions(const std::string&, const std::vector<std::string>&, Session&,
                 std::function<void(std::vector<AskedAnswer>)> finished) {
    if (finished) finished({});
}

void askRoom(const std::string&, const std::vector<std::string>&, Session&) {}

JSONValue mentionList(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late) {
    JSONValue::Array list;
    for (const auto& a : answers)
        list.push_back(JSONValue::object({{"who", a.who}, {"text", a.answer}, {"failed", a.failed}}));
    for (const auto& who : late)
        list.push_back(JSONValue::object({{"who", who}, {"text", "No reply in time."}, {"failed", true}}));
    return JSONValue(std::move(list));
}

}  // namespace tarvish::Asker
