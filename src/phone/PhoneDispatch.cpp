// PhoneLink::handle: what a phone asks, read by kind. Fields count only with the stated JSON
// type; a message without a text "t", or of a kind not known here, is ignored without answer.
#include <algorithm>

#include "phone/PhoneLink.hpp"
#include "phone/PhoneOutbox.hpp"
#include "phone/PhoneText.hpp"
#include "phone/PhoneTodos.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {

std::string textOf(const JSONValue& message, std::string_view key) { return message.stringAt(key).value_or(""); }

JSONValue errorMessage(const std::string& text) {
    return JSONValue::object({{"t", JSONValue("error")}, {"message", JSONValue(text)}});
}

JSONValue stateMessage(const std::string& session, const std::string& cid, const std::string& state) {
    return JSONValue::object(
        {{"t", JSONValue("msg")}, {"session", JSONValue(session)}, {"cid", JSONValue(cid)}, {"state", JSONValue(state)}});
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
        messages.checkUpdatesQuietly();
        // The next sync posts the card again when a to-do waits.
        cardShown_.reset();
        client->sendIfChanged(messages.sessionsMessage(), "sessions", true);
        client->sendIfChanged(messages.todosMessage(), "todos", true);
        if (client->open && messages.hasSession(*client->open)) {
            client->pushChat(*client->open, true);
            client->sendIfChanged(messages.barMessage(*client->open), "bar", true);
        }
        return;
    }

    if (*kind == "open") {
        if (!messages.hasSession(session)) {
            client->send(errorMessage("That session has ended."));
            return;
        }
        client->open = session;
        client->sentChat.reset();
        if (auto have = message["have"]; have && have->arrayItems()) {
            std::vector<std::string> keys;
            for (const auto& k : *have->arrayItems())
                if (auto text = k.string()) keys.push_back(*text);
            if (keys.size() > 50) keys.erase(keys.begin(), keys.end() - 50);
            client->sentChat = std::make_shared<const std::vector<std::string>>(std::move(keys));
        }
        client->pushChat(session, !client->sentChat || client->sentChat->empty());
        client->sendIfChanged(messages.barMessage(session), "bar", true);
        return;
    }

    if (*kind == "send") {
        handleSend(message, session, client);
        return;
    }

    if (*kind == "click" || *kind == "todo" || *kind == "dismiss" || *kind == "sendNow" || *kind == "unqueue" ||
        *kind == "startProject" || *kind == "todoFile") {
        std::weak_ptr<Client> weak = client;
        messages.act(*kind, session, message, [weak](JSONValue answer) {
            auto c = weak.lock();
            return c && c->send(answer);
        });
        return;
    }

    if (*kind == "keyValue" || *kind == "todoValue" || *kind == "saveKey" || *kind == "updateMac") {
        // The answer may come much later; it still goes out through this phone's frame path, and
        // a saved key shows every phone the question or to-do gone.
        auto alive = alive_;
        const bool pushAfter = *kind != "updateMac";
        messages.act(*kind, session, message, [this, alive, client, pushAfter](JSONValue answer) {
            const bool sent = client->send(answer);
            if (pushAfter && *alive && !answer["error"]) pushAll();
            return sent;
        });
        return;
    }

    if (*kind == "todoCancel") {
        auto id = message.stringAt("id");
        if (!id) return;
        if (*id != PhoneTodos::updateId) {
            messages.act(*kind, session, message, [](JSONValue) {});
            return;
        }
        // The update is skipped for the version ready now, until a newer one is (or a day passed).
        const std::string ready = messages.readyVersion();
        if (ready.empty()) defaults().remove(PhoneTodos::skippedKey);
        else defaults().set(PhoneTodos::skippedKey, JSONValue(ready));
        defaults().set(PhoneTodos::skippedAtKey, JSONValue(nowMillis() / 1000.0));
        pushAll();
        return;
    }

    if (*kind == "mode") {
        if (!messages.hasSession(session) || !message.stringAt("mode")) return;
        messages.act(*kind, session, message, [](JSONValue) {});
        client->sendIfChanged(messages.barMessage(session), "bar", true);
        return;
    }

    if (*kind == "cancel") {
        const std::string cid = textOf(message, "cid");
        if (cid.empty()) return;
        auto& sessions = messages;
        const std::string state = outbox().cancel(cid, [&sessions](const PhoneOutbox::Entry& entry) {
            if (sessions.projectOf(entry.session)) sessions.unqueue(entry.session, entry.text);
        });
        client->send(stateMessage(session, cid, state));
        return;
    }
}

// A message typed on the phone: followed in the outbox under its cid, so that the same message
// sent again (after a lost answer, or a restart) is answered with its state and not typed twice.
void PhoneLink::handleSend(const JSONValue& message, const std::string& session, const std::shared_ptr<Client>& client) {
    auto& messages = *parts_.messages;
    auto project = messages.projectOf(session);
    auto text = message.stringAt("text");
    if (!project || !text || text->empty()) return;
    const std::string cid = textOf(message, "cid");
    auto& box = outbox();
    if (!cid.empty()) {
        const double now = PhoneOutbox::clock();
        if (box.state(cid) == "failed") box.retry(cid);
        bool fresh = box.receive(cid, session, *project, *text, now);
        if (fresh) {
            const auto chat = messages.chat(session);
            if (chat && box.alreadyIn(*chat, cid, now)) {
                chatOf(session);  // binds the entry to the line that shows it
                fresh = false;
            }
        }
        client->send(stateMessage(session, cid, box.state(cid).value_or("received")));
        if (!fresh) {
            client->pushChat(session, false);
            return;
        }
    }
    typedOnPhone(*text);
    auto alive = alive_;
    messages.typeMessage(session, *text, [this, alive, cid] {
        if (*alive && !cid.empty()) outbox().typed(cid, PhoneOutbox::clock());
    });
}

}  // namespace tarvish
