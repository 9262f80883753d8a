// PhoneLink::handle: what a phone asks, read by kind. Fields count only with the stated JSON
// type; a message without a text "t", or of a kind not known here, is ignored without answer.
#include <algorithm>

#include "phone/PhoneLink.hpp"

namespace tarvish {

namespace {

std::string textOf(const JSONValue& message, std::string_view key) { return message.stringAt(key).value_or(""); }

JSONValue errorMessage(const std::string& text) {
    return JSONValue::object({{"t", JSONValue("error")}, {"message", JSONValue(text)}});
}

}  // namespace

void PhoneLink::handle(const JSONValue& message, const std::shared_ptr<Client>& client) {
    auto kind = message.stringAt("t");
    if (!kind || !parts_.messages) return;
    const std::string session = textOf(message, "session");
    auto& messages = *parts_.messages;

    if (*kind == "ping") return;

    if (*kind == "hello") {
        client->ready = true;
        client->forget();
        client->sendIfChanged(messages.sessionsMessage(), "sessions", true);
        client->sendIfChanged(messages.todosMessage(), "todos", true);
        if (client->open && messages.hasSession(*client->open))
            client->sendIfChanged(messages.barMessage(*client->open), "bar", true);
        return;
    }

    if (*kind == "open") {
        if (!messages.hasSession(session)) {
            client->send(errorMessage("That session has ended."));
            return;
        }
        client->open = session;
        client->sentChat.clear();
        if (auto have = message["have"]; have && have->arrayItems()) {
            std::vector<std::string> keys;
            for (const auto& k : *have->arrayItems())
                if (auto text = k.string()) keys.push_back(*text);
            if (keys.size() > 50) keys.erase(keys.begin(), keys.end() - 50);
            client->sentChat = std::move(keys);
        }
        client->sendIfChanged(messages.barMessage(session), "bar", true);
        return;
    }
}

}  // namespace tarvish
