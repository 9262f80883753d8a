// The phone link over its real transports: its own WebSocket listener and the relay through Http,
// with the Python phone of tests/peers (python3-websockets and python3-cryptography) on the
// other end and the Python stand-in of the maker's service for the mailbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "RealLink.hpp"
#include "PhoneWorld.hpp"
#include "phone/PhoneMessages.hpp"
#include "platform/Background.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

TEST(PhoneSocket, LocalPhonesOverWebSocket) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    const std::string link = rig.pairingLink();
    const std::string port = std::to_string(rig.link->port());

    auto first = phone(link, "--ws", port);
    auto ready = first->waitEvent("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->stringOr("name"), "Test Box");
    EXPECT_EQ(ready->stringOr("host"), rig.defaults.getString("phoneHostId"));
    first->say(JSONValue::object({{"send", msg("hello")}}));
    ASSERT_TRUE(first->waitEvent("msg", "sessions"));
    ASSERT_TRUE(first->waitEvent("msg", "todos"));
    EXPECT_EQ(rig.link->connectedCount(), 1);

    // A second phone sends 3 MiB: only its own connection closes, and the message was refused
    // as it came, never held (the limit is 2 MiB).
    auto big = phone(link, "--ws", port);
    MainQueue::runUntil([&] { return rig.link->clients().size() == 2; }, 10);
    const long before = statusKB("VmRSS");
    const bool peakReset = resetPeakMemory();
    long most = before;
    big->say(JSONValue::object({{"sendBig", JSONValue(3 * 1024 * 1024)}}));
    MainQueue::runUntil([&] {
        most = std::max(most, statusKB("VmRSS"));
        return hasEvent(*big, "closed");
    }, 20);
    auto tooBig = big->waitEvent("closed");
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->numberAt("code"), 1009);  // message too big
    if (peakReset) most = std::max(most, statusKB("VmHWM"));
    EXPECT_LT(most - before, 2 * 1024) << "kB resident grew by a refused message";
    MainQueue::runUntil([&] { return rig.link->clients().size() == 1; }, 10);
    EXPECT_EQ(rig.link->clients().size(), 1u);

    // A long paste under the 2 MiB cut still arrives whole.
    const std::string paste(1024 * 1024, 'p');
    size_t from = first->events().size();
    first->say(JSONValue::object({{"send", msg("open", {{"session", JSONValue("s1")}, {"pad", JSONValue(paste)}})}}));
    EXPECT_TRUE(first->waitEvent("msg", "bar", 10, from));

    // Replies for a ping, a binary message is skipped; a frame under another key closes it.
    first->say(JSONValue::object({{"ping", JSONValue(true)}}));
    EXPECT_TRUE(first->waitEvent("pong"));
    first->say(JSONValue::object({{"sendBinary", JSONValue("00ff")}}));
    first->say(JSONValue::object({{"sendWrongKey", msg("hello")}}));
    auto closed = first->waitEvent("closed");
    ASSERT_TRUE(closed);
    MainQueue::runUntil([&] { return rig.link->clients().empty(); }, 10);
    EXPECT_EQ(rig.link->connectedCount(), 0);
}

TEST(PhoneSocket, PhoneThroughTheRelay) {
    LinePeer service({"/usr/bin/python3", peersDir + "phone_service.py", "2"});
    auto first = service.waitFor([](const JSONValue& e) { return e.numberAt("port").has_value(); });
    ASSERT_TRUE(first) << "the service did not start";
    const std::string base = "http://127.0.0.1:" + std::to_string(static_cast<int>(*first->numberAt("port")));

    RealLink rig(base);
    ASSERT_NE(rig.link->relay(), nullptr);
    auto relayPhone = phone(rig.pairingLink(), "--relay", base);
    relayPhone->say(JSONValue::object({{"send", msg("hello")}}));
    ASSERT_TRUE(relayPhone->waitEvent("msg", "sessions", 20));
    ASSERT_TRUE(relayPhone->waitEvent("msg", "todos", 20));
    EXPECT_EQ(rig.link->connectedCount(), 1);
}

// The listener is advertised as _tarvish._tcp under the host id with its port. Runs beside a
// private avahi-daemon (ctest mdns-phone: scripts/with-avahi).
TEST(PhoneSocket, AdvertisedOverMdns) {
    if (std::getenv("TARVISH_AVAHI") == nullptr) GTEST_SKIP() << "runs under scripts/with-avahi (ctest mdns-phone)";
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    const std::string host = rig.defaults.getString("phoneHostId");
    const std::string want = ";" + host + ";_tarvish._tcp;local;";
    std::string found;
    for (int attempt = 0; attempt < 20 && found.empty(); ++attempt) {
        std::optional<ShellResult> browsed;
        Background::run([&browsed] {
            auto r = Shell::runArgv({"avahi-browse", "--resolve", "--parsable", "--terminate", "_tarvish._tcp"});
            MainQueue::post([&browsed, r] { browsed = r; });
        });
        MainQueue::runUntil([&] { return browsed.has_value(); }, 20);
        ASSERT_TRUE(browsed);
        std::istringstream lines(browsed->out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("=", 0) == 0 && line.find(want) != std::string::npos) found = line;
    }
    ASSERT_FALSE(found.empty()) << "no record named " << host;
    EXPECT_NE(found.find(";" + std::to_string(rig.link->port()) + ";"), std::string::npos) << found;
}

namespace {

class PhoneSocketTodos : public PhoneWorldTest {
protected:
    void SetUp() override {
        PhoneWorldTest::SetUp();
        useShippedScript();
    }
    // A to-do Claude suggests in the tab: its id.
    std::string suggest(const Session& tab, const JSONValue& action) {
        auto reply = JSONValue::parse(engine().suggest(tab.id, JSONValue::object({{"action", action}}).json()));
        MainQueue::drain();
        return reply ? reply->stringOr("id") : "";
    }
    // The first event of the phone's from `from` on that `pred` takes, waiting on the real
    // transports while the virtual clock moves the state's timers on.
    static std::optional<JSONValue> until(LinePeer& p, const std::function<bool(const JSONValue&)>& pred, size_t from) {
        std::optional<JSONValue> found;
        MainQueue::runUntil([&] {
            MainQueue::advance(0.05);
            for (size_t i = from; i < p.events().size() && !found; ++i)
                if (pred(p.events()[i])) found = p.events()[i];
            return found.has_value();
        }, 30);
        return found;
    }
    static bool isKind(const JSONValue& event, const std::string& kind) {
        return event["msg"].value_or(JSONValue()).stringOr("t") == kind;
    }
};

// The ids of the to-dos in a "todos" message.
std::vector<std::string> todoIds(const JSONValue& event) {
    std::vector<std::string> ids;
    if (auto waiting = event["msg"].value_or(JSONValue())["waiting"]; waiting && waiting->arrayItems())
        for (const auto& todo : *waiting->arrayItems()) ids.push_back(todo.stringOr("id"));
    return ids;
}

}  // namespace

// A phone on the local WebSocket acts on the to-dos of the real state over the shipped core
// script: it is sent the to-dos Claude suggested, a key typed for one is saved and answered under
// its id (and the list follows), a tap types a suggested line into the tab, and a dismissed one
// leaves the list the phone is sent.
TEST_F(PhoneSocketTodos, ToDosFromAPhone) {
    ProjectDir dir;
    auto tab = open(dir.path());
    terminalOf(*tab).windowed = true;
    const std::string key = suggest(*tab, JSONValue::object({{"type", "envValue"},
                                                             {"name", "SOCKET_TODO_KEY"},
                                                             {"destination", JSONValue::object({{"kind", "dotenv"}, {"file", ".env.local"}})}}));
    const std::string line = suggest(*tab, JSONValue::object({{"type", "sendText"}, {"text", "typed for a to-do"}}));
    const std::string other = suggest(*tab, JSONValue::object({{"type", "sendText"}, {"text", "never typed"}}));
    ASSERT_FALSE(key.empty() || line.empty() || other.empty());

    RealLink rig(std::nullopt, phoneMessages(contextOf()));
    ASSERT_GT(rig.link->port(), 0);
    auto p = phone(rig.pairingLink(), "--ws", std::to_string(rig.link->port()));
    auto todos = [](const JSONValue& e) { return isKind(e, "todos"); };

    p->say(JSONValue::object({{"send", msg("hello")}}));
    auto first = until(*p, todos, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(todoIds(*first), (std::vector<std::string>{key, line, other}));

    size_t from = p->events().size();
    p->say(JSONValue::object({{"send", msg("todoValue", {{"id", JSONValue(key)}, {"value", JSONValue("sk-over-the-socket")}})}}));
    auto saved = until(*p, [](const JSONValue& e) { return isKind(e, "valueSaved"); }, from);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["msg"]->json(), R"({"t":"valueSaved","todo":")" + key + R"("})");
    EXPECT_NE(readFile(dir / ".env.local").find("SOCKET_TODO_KEY=sk-over-the-socket"), std::string::npos);
    auto after = until(*p, [&](const JSONValue& e) { return todos(e) && todoIds(e) == std::vector<std::string>{line, other}; }, from);
    EXPECT_TRUE(after) << "the saved one leaves the phone's list";

    p->say(JSONValue::object({{"send", msg("todo", {{"id", JSONValue(line)}, {"session", JSONValue(tab->id)}})}}));
    EXPECT_TRUE(MainQueue::runUntil([&] {
        MainQueue::advance(0.05);
        return terminalOf(*tab).sent.find("typed for a to-do") != std::string::npos;
    }, 20)) << terminalOf(*tab).sent;

    from = p->events().size();
    p->say(JSONValue::object({{"send", msg("todoCancel", {{"id", JSONValue(other)}})}}));
    EXPECT_TRUE(until(*p, [&](const JSONValue& e) {
        auto ids = todoIds(e);
        return todos(e) && std::find(ids.begin(), ids.end(), other) == ids.end();
    }, from)) << "the dismissed one leaves the phone's list";
    EXPECT_EQ(terminalOf(*tab).sent.find("never typed"), std::string::npos);
    p->say(JSONValue::object({{"close", JSONValue(true)}}));
}

// A card's file that a local phone would be sent whole, tapped from a phone away through the
// stand-in of the maker's service: too long sealed for the mailbox, so the phone is told its size
// and the card stays waiting on the computer.
TEST_F(PhoneSocketTodos, AFileTooLongForTheRelay) {
    LinePeer service({"/usr/bin/python3", peersDir + "phone_service.py", "2"});
    auto started = service.waitFor([](const JSONValue& e) { return e.numberAt("port").has_value(); });
    ASSERT_TRUE(started) << "the service did not start";
    const std::string base = "http://127.0.0.1:" + std::to_string(static_cast<int>(*started->numberAt("port")));

    ProjectDir dir;
    writeFile(dir / "big.html", std::string(300000, 'b'));
    auto tab = open(dir.path());
    const std::string id = suggest(*tab, JSONValue::object({{"type", "openFile"}, {"path", dir / "big.html"}}));
    ASSERT_FALSE(id.empty());
    const std::string item = table().bars.get().at(tab->id).takeover->items.at(0).id;

    RealLink rig(base, phoneMessages(contextOf()));
    ASSERT_NE(rig.link->relay(), nullptr);
    auto p = phone(rig.pairingLink(), "--relay", base);
    p->say(JSONValue::object({{"send", msg("hello")}}));
    ASSERT_TRUE(until(*p, [](const JSONValue& e) { return isKind(e, "todos"); }, 0));
    const size_t from = p->events().size();
    p->say(JSONValue::object({{"send", msg("click", {{"session", JSONValue(tab->id)}, {"item", JSONValue(item)}})}}));
    auto file = until(*p, [](const JSONValue& e) { return isKind(e, "file"); }, from);
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["msg"]->json(), msg("file", {{"id", JSONValue(item)}, {"pushed", JSONValue(true)},
                                                   {"error", JSONValue("Too big to send to your phone (300 KB).")}})
                                          .json());
    auto waiting = JSONValue::parse(engine().todos()).value_or(JSONValue())["waiting"];
    ASSERT_TRUE(waiting && waiting->arrayItems() && waiting->arrayItems()->size() == 1);
    EXPECT_EQ(waiting->arrayItems()->at(0).stringOr("id"), id) << "the card still waits";
    p->say(JSONValue::object({{"close", JSONValue(true)}}));
}
