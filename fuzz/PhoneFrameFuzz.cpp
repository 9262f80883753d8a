// libFuzzer target over what a phone, or the relay's mailbox for a phone away, hands the
// application: the text of a frame, and the message sealed inside one. The first byte of an
// input picks the way in, the rest is the input:
//   0  the text of a frame from a local connection (the opener must refuse it unharmed);
//   1  a message's JSON text, sealed under the link key, from a local connection;
//   2  the mailbox's answer to a pull (its cursor and its list of frame texts);
//   3  a message's JSON text, sealed under the link key, in the mailbox's answer to a pull.
// The link runs with the standard PhoneMessages of a booted headless state (real core script,
// inert neighbours, virtual clock) with one tab open, a key in memory that the harness knows,
// and stand-ins for the listener and the maker's service. A sealed message is opened and goes
// to PhoneLink::handle as a phone's would. Any crash, memory error or undefined behaviour under
// the sanitizers is a finding.
//
// Built only with -DTARVISH_FUZZ=ON by `make fuzz` (clang, its own build tree). A message whose
// "session" is "@tab" is sent for the open tab, so the paths of a known session are reached.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "BootedState.hpp"
#include "app/AppPhoneContext.hpp"
#include "app/AppState.hpp"
#include "guests/KeyStore.hpp"
#include "phone/PhoneFrames.hpp"
#include "phone/PhoneHost.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneMessages.hpp"
#include "phone/PhoneOutbox.hpp"
#include "phone/PhoneRelay.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"

namespace {

using namespace tarvish;

// The link key: 32 known bytes, kept as the keyring keeps it (base64url).
const std::string linkKey(32, '\x5A');

struct MemoryKeys : KeyStore {
    mutable std::map<std::string, std::string> items;
    std::string name() const override { return "memory"; }
    KeyRead read(const std::string& account) const override {
        auto it = items.find(account);
        return it == items.end() ? KeyRead::none() : KeyRead::found(it->second);
    }
    bool write(const std::string& account, const std::string& key) const override {
        items[account] = key;
        return true;
    }
    bool erase(const std::string& account) const override {
        items.erase(account);
        return true;
    }
};

struct Connection : PhoneConnection {
    bool closed = false;
    void send(const std::string&) override {}
    void close() override {
        if (closed) return;
        closed = true;
        if (onClosed) onClosed();
    }
};

struct Host : PhoneHost {
    Accept accept;
    int listen(Accept a) override {
        accept = std::move(a);
        return 4242;
    }
    void advertise(const std::string&, int) override {}
    void stop() override {}
};

struct Harness {
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<PhoneOutbox> outbox;
    std::unique_ptr<PhoneLink> link;
    // The mailbox's pull waiting for its answer; every other exchange is answered at once.
    std::function<void(Http::Response)> pull;
    double cursor = 0;
};

Harness* harness = nullptr;

void setUp() {
    harness = new Harness;
    // A key a phone saves for a guest is tried against the provider: those requests go to a
    // closed local port, never to the providers. No keyring is reached either (no session bus):
    // keys go to the sealed files in the run's folder.
    ::setenv("TARVISH_DEBUG", "1", 1);
    ::setenv("TARVISH_HTTP_ORIGINS",
             "https://api.openai.com=http://127.0.0.1:9 https://api.x.ai=http://127.0.0.1:9 "
             "https://generativelanguage.googleapis.com=http://127.0.0.1:9",
             1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto& booted = fuzz::boot("phone-fuzz");
    harness->app = booted.app;
    harness->tab = booted.tab;

    auto keys = std::make_shared<MemoryKeys>();
    keys->items[LinkKey::account] = Crypto::base64urlEncode(linkKey);
    harness->defaults = std::make_unique<Defaults>(booted.root + "/defaults.json");
    harness->outbox = std::make_unique<PhoneOutbox>(std::nullopt);
    PhoneLink::Parts parts;
    parts.host = harness->host;
    parts.keyStore = [keys] { return keys; };
    parts.serviceBase = [] { return std::optional<std::string>("https://relay.example"); };
    parts.http = [](Http::Exchange exchange, std::function<void(Http::Response)> done) {
        if (exchange.url.find("/api/relay/pull") != std::string::npos) {
            harness->pull = std::move(done);
            return;
        }
        MainQueue::post([done = std::move(done)] { done(Http::Response{200, "{}", ""}); });
    };
    parts.messages = phoneMessages([] { return appPhoneContext(harness->app); });
    parts.defaults = harness->defaults.get();
    parts.computerName = [] { return std::string("Fuzz Box"); };
    parts.outbox = harness->outbox.get();
    parts.nowMillis = [] { return 1.8e12 + MainQueue::now() * 1000; };
    harness->link = std::make_unique<PhoneLink>(std::move(parts));
    harness->link->start();
    if (!MainQueue::runUntil([] { return harness->link->running(); }, 30)) std::abort();
    MainQueue::drain();
}

// The message's text sealed under the link key; the text itself when it cannot be sealed.
std::string sealed(std::string_view json) {
    std::string text(json);
    // "@tab" stands for the open tab's session id, so that messages about a known session are made.
    for (size_t at = text.find("@tab"); at != std::string::npos; at = text.find("@tab", at + 1))
        text.replace(at, 4, harness->tab->id);
    return PhoneFrames::sealJson(linkKey, text).value_or(text);
}

void fromLocalPhone(const std::string& frame) {
    auto connection = std::make_shared<Connection>();
    harness->host->accept(connection);
    if (connection->onMessage) connection->onMessage(frame, true);
    MainQueue::advance(1.1);
    // Each input on a connection of its own, closed again so that ready phones do not pile up.
    connection->close();
}

void fromMailbox(const std::string& answer) {
    // The pull that waits gets the answer; the next pull is asked for on the way.
    auto pull = std::move(harness->pull);
    harness->pull = nullptr;
    if (pull) pull(Http::Response{200, answer, ""});
    MainQueue::advance(1.1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            fromLocalPhone(input);
            break;
        case 1:
            fromLocalPhone(sealed(input));
            break;
        case 2:
            fromMailbox(input);
            break;
        default: {
            auto frames = JSONValue::array({JSONValue(sealed(input))});
            auto answer = JSONValue::object(
                {{"last", JSONValue(std::to_string(++harness->cursor))}, {"frames", std::move(frames)}});
            fromMailbox(answer.json());
            break;
        }
    }
    MainQueue::drain();
    return 0;
}
