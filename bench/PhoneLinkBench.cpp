// How fast the phone link answers one phone while many others are connected.
//
// BM_PhoneAnswer/N: one phone connects over the real WebSocket listener (libsoup clients in
// this process), then N more try to; the link keeps 64 local connections and closes the rest
// at once. Every phone kept says hello, so each gets the pushes. The first phone then sends a
// sealed "open" of a session that has ended and waits for the sealed answer. The time is that
// round trip, through the same main loop that serves every connection (target: under 50 ms
// with 100 phones trying).
#include <benchmark/benchmark.h>
#include <libsoup/soup.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "guests/FileKeyStore.hpp"
#include "phone/PhoneFrames.hpp"
#include "phone/PhoneLink.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

namespace {

struct Messages : PhoneMessages {
    JSONValue sessionsMessage() override {
        JSONValue::Array list;
        for (int i = 0; i < 8; ++i)
            list.push_back(JSONValue::object({{"id", JSONValue("session-" + std::to_string(i))},
                                              {"name", JSONValue("project")}, {"project", JSONValue("/home/u/project")}}));
        return JSONValue::object({{"t", JSONValue("sessions")}, {"list", JSONValue(std::move(list))}});
    }
    JSONValue todosMessage() override { return JSONValue::object({{"t", JSONValue("todos")}}); }
    JSONValue barMessage(const std::string& s) override {
        return JSONValue::object({{"t", JSONValue("bar")}, {"session", JSONValue(s)}});
    }
    bool hasSession(const std::string&) override { return false; }
    std::vector<sigc::connection> watch(std::function<void()>) override { return {}; }
};

// One phone: a libsoup WebSocket client that counts the messages it receives.
struct Phone {
    SoupWebsocketConnection* ws = nullptr;
    int received = 0;
    ~Phone() {
        if (ws) {
            g_signal_handlers_disconnect_by_data(ws, this);
            soup_websocket_connection_close(ws, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            g_object_unref(ws);
        }
    }
};

void connected(GObject* session, GAsyncResult* result, gpointer data) {
    auto* phone = static_cast<Phone*>(data);
    phone->ws = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, nullptr);
    if (!phone->ws) return;
    g_signal_connect(phone->ws, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes*, gpointer p) {
                         ++static_cast<Phone*>(p)->received;
                     }),
                     phone);
}

void BM_PhoneAnswer(benchmark::State& state) {
    const int others = static_cast<int>(state.range(0));
    char tmpl[] = "/tmp/tarvish-bench-phone-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    Defaults defaults(dir + "/defaults.json");
    auto store = std::make_shared<FileKeyStore>(dir + "/keys");
    PhoneLink::Parts parts;
    parts.host = PhoneHost::standard();
    parts.keyStore = [store] { return store; };
    parts.messages = std::make_shared<Messages>();
    parts.defaults = &defaults;
    {
        PhoneLink link(std::move(parts));
        link.start();
        MainQueue::runUntil([&] { return link.running(); }, 10);
        std::optional<std::string> pairing;
        link.pairingURL([&](std::optional<std::string> u) { pairing = u; });
        MainQueue::runUntil([&] { return pairing.has_value(); }, 10);
        const std::string keyText = pairing->substr(pairing->find("&k=") + 3, 43);
        const std::string key = *Crypto::base64urlDecode(keyText);
        const std::string url = "ws://127.0.0.1:" + std::to_string(link.port()) + "/";

        SoupSession* session = soup_session_new_with_options("max-conns", 256, "max-conns-per-host", 256, nullptr);
        std::vector<std::unique_ptr<Phone>> phones;
        auto connect = [&] {
            phones.push_back(std::make_unique<Phone>());
            SoupMessage* msg = soup_message_new("GET", url.c_str());
            soup_session_websocket_connect_async(session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr, connected,
                                                 phones.back().get());
            g_object_unref(msg);
        };
        connect();
        MainQueue::runUntil([&] { return phones[0]->ws != nullptr; }, 10);
        for (int i = 0; i < others; ++i) connect();
        MainQueue::runUntil([&] {
            for (auto& p : phones)
                if (!p->ws) return false;
            return true;
        }, 30);
        MainQueue::runUntil([] { return false; }, 0.5);  // the ones past the limit are closed
        auto open = [](const Phone& p) {
            return p.ws && soup_websocket_connection_get_state(p.ws) == SOUP_WEBSOCKET_STATE_OPEN;
        };
        for (size_t i = 1; i < phones.size(); ++i)
            if (open(*phones[i]))
                soup_websocket_connection_send_text(phones[i]->ws,
                                                    PhoneFrames::seal(key, JSONValue::object({{"t", "hello"}}))->c_str());
        MainQueue::runUntil([&] {
            for (size_t i = 1; i < phones.size(); ++i)
                if (open(*phones[i]) && phones[i]->received < 2) return false;
            return true;
        }, 30);
        state.counters["kept"] = static_cast<double>(link.clients().size());

        Phone& probe = *phones.front();
        for (auto _ : state) {
            const int before = probe.received;
            const std::string frame =
                *PhoneFrames::seal(key, JSONValue::object({{"t", "open"}, {"session", "gone"}}));
            auto start = std::chrono::steady_clock::now();
            soup_websocket_connection_send_text(probe.ws, frame.c_str());
            MainQueue::runUntil([&] { return probe.received > before; }, 5);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.counters["trying"] = others + 1;
        phones.clear();
        MainQueue::drain();
        g_object_unref(session);
        link.unpair();
        MainQueue::runUntil([] { return false; }, 0.3);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_PhoneAnswer)->Arg(0)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
