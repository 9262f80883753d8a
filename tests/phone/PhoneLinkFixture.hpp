#pragma once
// A PhoneLink with its neighbours stood in: a local host whose connections the test opens, the
// key in memory, an HTTP exchange the test answers, and messages the test sets.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>

#include "phone/PhoneLink.hpp"
#include "phone/PhoneOutbox.hpp"
#include "phone/PhoneRelay.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "../TestSupport.hpp"
#include "MemoryKeyStore.hpp"

namespace tarvish::test {

struct FakeConnection : PhoneConnection {
    std::vector<std::string> sent;
    bool closed = false;
    void send(const std::string& text) override {
        if (!closed) sent.push_back(text);
    }
    void close() override {
        if (closed) return;
        closed = true;
        if (onClosed) onClosed();
    }
    void arrive(const std::string& bytes, bool text = true) {
        if (!closed && onMessage) onMessage(bytes, text);
    }
};

struct FakeHost : PhoneHost {
    int port = 4242;
    int listens = 0, stops = 0;
    std::string advertised;
    Accept accept;
    int listen(Accept a) override {
        ++listens;
        accept = std::move(a);
        return port;
    }
    void advertise(const std::string& name, int) override { advertised = name; }
    void stop() override { ++stops; }
    std::shared_ptr<FakeConnection> connect() {
        auto c = std::make_shared<FakeConnection>();
        accept(c);
        return c;
    }
};

struct FakeMessages : PhoneMessages {
    std::string sessionsText = "one";
    std::set<std::string> sessions{"s1", "s2"};
    std::function<void()> changed;
    JSONValue sessionsMessage() override {
        return JSONValue::object({{"t", JSONValue("sessions")}, {"v", JSONValue(sessionsText)}});
    }
    JSONValue todosMessage() override { return JSONValue::object({{"t", JSONValue("todos")}}); }
    JSONValue barMessage(const std::string& s) override {
        return JSONValue::object({{"t", JSONValue("bar")}, {"session", JSONValue(s)}});
    }
    bool hasSession(const std::string& s) override { return sessions.count(s) > 0; }
    std::vector<sigc::connection> watch(std::function<void()> fn) override {
        changed = std::move(fn);
        return {};
    }

    std::vector<std::string> typedTexts;                        // session + ": " + text
    std::vector<std::string> unqueued;
    JSONValue::Array chatLines;
    std::optional<std::string> projectOf(const std::string& s) override {
        if (!sessions.count(s)) return std::nullopt;
        return "/projects/" + s;
    }
    void typeMessage(const std::string& s, const std::string& text, std::function<void()> typed) override {
        typedTexts.push_back(s + ": " + text);
        if (typed) typed();
    }
    void unqueue(const std::string& s, const std::string& text) override { unqueued.push_back(s + ": " + text); }
    Chat chat(const std::string&) override { return std::make_shared<const JSONValue::Array>(chatLines); }

    // What was asked of the bars and to-dos, as kind + " " + the message; the answering steps
    // are kept for the test to call.
    std::vector<std::string> acted;
    std::vector<PhoneReply> replies;
    void act(const std::string& kind, const std::string&, const JSONValue& message, const PhoneReply& reply) override {
        acted.push_back(kind + " " + message.json());
        replies.push_back(reply);
    }

    JSONValue::Array waiting, script;  // the card's and pushes' list; the core script's list
    std::string ready;
    int quietChecks = 0;
    JSONValue::Array waitingTodos() override { return waiting; }
    JSONValue::Array scriptTodos() override { return script; }
    std::string readyVersion() override { return ready; }
    void checkUpdatesQuietly() override { ++quietChecks; }
    std::vector<std::pair<std::string, std::string>> tabs() override {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& s : sessions) out.emplace_back(s, "/projects/" + s);
        return out;
    }
};

// HTTP exchanges held until the test answers them, oldest first.
struct FakeHttp {
    struct Call {
        Http::Exchange exchange;
        std::function<void(Http::Response)> done;
    };
    std::deque<Call> calls;
    std::function<void(Http::Exchange, std::function<void(Http::Response)>)> fn() {
        return [this](Http::Exchange e, std::function<void(Http::Response)> d) {
            calls.push_back({std::move(e), std::move(d)});
        };
    }
    Call take() {
        EXPECT_FALSE(calls.empty());
        if (calls.empty()) return {};
        Call c = std::move(calls.front());
        calls.pop_front();
        return c;
    }
    // Answers the oldest exchange.
    Http::Exchange answer(int status, const std::string& body = "") {
        Call c = take();
        if (c.done) c.done(Http::Response{status, body, ""});
        return c.exchange;
    }
};

struct LinkRig {
    TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    FakeHttp http;
    PhoneOutbox outbox{std::nullopt};
    std::optional<std::string> base = std::string("https://relay.example");
    double millis = 1.8e12;  // the link's wall clock, in milliseconds since 1970
    std::unique_ptr<PhoneLink> link;

    // The messages stood in, or the given ones (the application state's).
    explicit LinkRig(std::shared_ptr<PhoneMessages> state = nullptr) {
        PhoneLink::Parts parts;
        parts.host = host;
        parts.keyStore = [store = store] { return store; };
        parts.serviceBase = [this] { return base; };
        parts.http = http.fn();
        parts.messages = state ? state : messages;
        parts.defaults = &defaults;
        parts.computerName = [] { return std::string("Tom & Jerry"); };
        parts.outbox = &outbox;
        parts.nowMillis = [this] { return millis; };
        link = std::make_unique<PhoneLink>(std::move(parts));
    }
    // Starts the link and waits for the key to be read.
    void start() {
        link->start();
        MainQueue::runUntil([&] { return link->running(); }, 5);
        MainQueue::drain();
    }
    std::string key() const { return *Crypto::base64urlDecode(store->items.at("link")); }
    std::string seal(const JSONValue& message) const { return *PhoneFrames::seal(key(), message); }
    // The kinds of the messages a connection was sent, opened with the key.
    std::vector<std::string> kinds(const FakeConnection& c, size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < c.sent.size(); ++i) {
            auto opened = PhoneFrames::open(key(), c.sent[i]);
            out.push_back(opened ? opened->message.stringOr("t") : "<unopened>");
        }
        return out;
    }
    std::optional<JSONValue> message(const std::string& frame) const {
        auto opened = PhoneFrames::open(key(), frame);
        if (!opened) return std::nullopt;
        return opened->message;
    }
};

inline JSONValue msg(const std::string& t, std::initializer_list<std::pair<const std::string, JSONValue>> more = {}) {
    JSONValue::Object o(more);
    o["t"] = JSONValue(t);
    return JSONValue(std::move(o));
}

}  // namespace tarvish::test
