// The phone link end to end: the application binary on the virtual display with a session bus
// and an unlocked keyring of its own (holding the notify key a linked phone left there), the
// real Claude Code in its tab (asking before it runs a command) against the scripted
// Messages server, the maker's service stood in by tests/peers/phone_service.py, and a phone by
// tests/peers/phone_peer.py, written from the protocol alone. The pairing link is read off the
// pairing window's picture with zbarimg, as a phone's camera reads it. The journeys run in order
// on one application.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/LinePeer.hpp"
#include "../support/Memory.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "JourneyPeer.hpp"
#include "Png.hpp"
#include "platform/Crypto.hpp"
#include "phone/PhoneFrames.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

std::string sourceDir() { return TARVISH_SOURCE_DIR; }

constexpr const char* pairingTitle = "Tarvish on your iPhone";
constexpr const char* pinnedLine = "pinned from the phone [[say Pinned line heard.]]";
constexpr const char* pageName = "page.html";
constexpr const char* pageText = "<!doctype html><title>Phone page</title><p>Seen on the phone.</p>\n";
constexpr const char* pageLabel = "Phone page";
constexpr const char* doneLabel = "Tell me when done";
// The notify key the phone left in the keyring (64 lower-case hex digits).
constexpr const char* notifyKey = "5f0c3a9e1b7d42c68e0f9a3b5c7d1e2f4a6b8c0d2e4f6a8b0c1d3e5f7a9b2c4d";

class PhoneJourneys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClaudeCodePeer::unavailable()) return;
        ensureGtk();
        // The maker's service, holding a relay pull 2 s.
        service = new LinePeer({"/usr/bin/python3", sourceDir() + "/tests/peers/phone_service.py", "2"});
        auto port = service->waitFor([](const JSONValue& e) { return e.numberAt("port").has_value(); });
        if (!port) return;
        serviceBase = "http://127.0.0.1:" + std::to_string(static_cast<int>(*port->numberAt("port")));

        if (!startJourneyPeer(peer)) return;
        const std::string home = peer->home();
        fs::create_directories(home + "/.tarvish");
        writeFile(home + "/.tarvish/config.json",
                  JSONValue::object({{"firstRunDone", true}, {"phoneServiceURL", serviceBase}}).json());
        // A user who switched the link on before: the launch starts it.
        fs::create_directories(home + "/.config/tarvish");
        writeFile(home + "/.config/tarvish/defaults.json", R"({"phoneLinkOn":true})");
        writeFile(peer->project() + "/" + pageName, pageText);
        auto pinned = [](const char* id, const char* label, JSONValue action) {
            return JSONValue::object(
                {{"id", id}, {"label", label}, {"scope", "user"}, {"pinned", true}, {"action", std::move(action)}});
        };
        writeFile(home + "/.tarvish/buttons.json",
                  JSONValue(JSONValue::Array{
                                pinned("phone-says", "Phone says",
                                       JSONValue::object({{"type", "sendText"}, {"text", pinnedLine}, {"submit", true}})),
                                pinned("phone-page", pageLabel,
                                       JSONValue::object({{"type", "openFile"}, {"path", peer->project() + "/" + pageName}})),
                                pinned("phone-done", doneLabel, JSONValue::object({{"type", "notifyWhenDone"}}))})
                      .json());
        // The phone's notify key, stored in the keyring before the launch as a linked phone left it.
        const std::string keyFile = peer->root() + "/notify-key";
        writeFile(keyFile, notifyKey);

        const std::vector<std::string> env = journeyEnvironment(*peer);
        // A session bus of the run's own, its address left in the home, with an unlocked keyring.
        const std::string busFile = home + "/bus-address";
        pid = spawnApp({"dbus-run-session", "--", "sh", "-c", R"(
            printf '%s' "$DBUS_SESSION_BUS_ADDRESS" > "$0"
            printf %s tarvish-journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null
            secret-tool store --label="Tarvish Phone" service "Tarvish Phone" account notify < "$1"
            shift
            exec "$@")",
                        busFile, keyFile, std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--project", peer->project()},
                       env, peer->project());
        if (pid == 0) return;
        runUntil([&] { return !readFile(busFile).empty(); }, 10);
        bus = readFile(busFile);
        app = DebugSocket::waitFor(home + "/.tarvish/run", 30);
        if (app.path.empty()) return;
        app.send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude --permission-mode default\r"}}));
        ready = runUntil([] { return app.promptBoxShown(); }, 60) && runUntil([] {
                    auto bar = app.bar()["bar"];
                    return bar && bar->boolAt("claudeActive") == std::optional<bool>(true);
                }, 30);
        session = app.bar().stringOr("session");
    }

    static void TearDownTestSuite() {
        if (pid > 0) stopApp(pid);
        pid = 0;
        delete service;
        service = nullptr;
        delete peer;
        peer = nullptr;
    }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(service && !serviceBase.empty()) << "the phone service did not start";
        ASSERT_TRUE(peer && !app.path.empty()) << "the application did not start";
        ASSERT_TRUE(ready) << "Claude Code did not start in the tab:\n" << app.screen();
    }

    static std::string trace() { return readFile(peer->home() + "/.tarvish/tarvish.log"); }

    // The application's own process, started by the session bus's launcher; "" when not found.
    static std::string appPid() {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (int child = 0; children >> child;) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "tarvish-app") return std::to_string(child);
        }
        return "";
    }

    // The local port the link traced.
    static int linkPort() {
        std::smatch found;
        const std::string text = trace();
        if (!std::regex_search(text, found, std::regex("phone: listening on port ([0-9]+)"))) return 0;
        return std::stoi(found[1].str());
    }

    // One call on the application's bus: org.gtk.Actions.Activate of an app action.
    static bool activate(const std::string& action) {
        return Shell::runArgv({"gdbus", "call", "--session", "--dest", "dev.tarvish.Tarvish", "--object-path",
                               "/dev/tarvish/Tarvish", "--method", "org.gtk.Actions.Activate", action, "[]", "{}"},
                              std::nullopt, std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", bus}}, 10)
                   .status == 0;
    }

    static JSONValue pairing() {
        return JSONValue::parse(app.send(JSONValue::object({{"kind", "debug-pairing"}}))).value_or(JSONValue());
    }

    // The pairing window's picture, kept among the pictures for review; and what zbarimg reads
    // in it ("" when nothing).
    static std::string pairingPicture(const std::string& name) {
        const std::string path = picturesFolder() + "/phone-journey-" + name + ".png";
        if (app.send(JSONValue::object({{"kind", "debug-window-snapshot"}, {"title", pairingTitle}, {"path", path}})) !=
            R"({"ok":true})")
            return "";
        auto read = Shell::runArgv({"zbarimg", "--raw", "-q", path}, std::nullopt, std::nullopt, {}, 20);
        return read.status == 0 ? read.out.substr(0, read.out.find('\n')) : "";
    }

    // The pairing link, read off the window (opened through its app action).
    static std::string scanLink() {
        if (!activate("pair-phone")) return "";
        std::string link;
        runUntil([&] {
            link = pairingPicture("pair");
            return link.rfind("tarvish://pair?", 0) == 0;
        }, 30);
        return link;
    }

    // A phone on the pairing link, over the local WebSocket (port) or the relay alone.
    static std::unique_ptr<LinePeer> phone(const std::string& link, const std::vector<std::string>& way) {
        const std::string file = peer->root() + "/pairing-link";
        writeFile(file, link + "\n");
        std::vector<std::string> argv{"/usr/bin/python3", sourceDir() + "/tests/peers/phone_peer.py", "@" + file};
        argv.insert(argv.end(), way.begin(), way.end());
        return std::make_unique<LinePeer>(argv);
    }
    static JSONValue message(std::initializer_list<std::pair<const std::string, JSONValue>> fields) {
        return JSONValue::object({{"send", JSONValue(JSONValue::Object(fields))}});
    }
    // The first message of this kind the phone got from event `from` on.
    static std::optional<JSONValue> got(LinePeer& p, const std::string& kind, size_t from = 0, double seconds = 20,
                                        const std::function<bool(const JSONValue&)>& also = {}) {
        auto event = p.waitFor(
            [&](const JSONValue& e) {
                auto m = e["msg"];
                return e.stringOr("ev") == "msg" && m && m->stringOr("t") == kind && (!also || also(*m));
            },
            seconds, from);
        if (!event) return std::nullopt;
        return (*event)["msg"];
    }
    // Claude's turns (the Messages requests that offer tools) that hold `part`.
    static size_t turnsWith(const std::string& part) {
        size_t n = 0;
        for (const auto& r : peer->requests()) {
            if (r.stringOr("path").rfind("/v1/messages", 0) != 0 || r.stringOr("path").find("count_tokens") != std::string::npos)
                continue;
            auto tools = r["body"].value_or(JSONValue())["tools"];
            if (tools && tools->arrayItems() && !tools->arrayItems()->empty() && r.json().find(part) != std::string::npos) ++n;
        }
        return n;
    }
    // What the service was asked, oldest first.
    static std::vector<JSONValue> serviceLog() {
        auto r = Shell::runArgv({"curl", "-s", serviceBase + "/control/log"}, std::nullopt, std::nullopt, {}, 10);
        auto log = JSONValue::parse(r.out);
        return log && log->arrayItems() ? *log->arrayItems() : std::vector<JSONValue>{};
    }

    // The POSTs the service was asked at `path` from entry `from` on.
    static std::vector<JSONValue> posted(const std::string& path, size_t from = 0) {
        std::vector<JSONValue> out;
        auto log = serviceLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].stringOr("method") == "POST" && log[i].stringOr("path") == path) out.push_back(log[i]["body"].value_or(JSONValue()));
        return out;
    }
    // The link key of a pairing link.
    static std::optional<std::string> linkKeyOf(const std::string& link) {
        std::smatch found;
        if (!std::regex_search(link, found, std::regex("[?&]k=([A-Za-z0-9_-]+)"))) return std::nullopt;
        return Crypto::base64urlDecode(found[1].str());
    }
    // A paired phone on the local WebSocket that said hello (and, through openOnPhone, opened the
    // tab's session); the messages it got. No phone when a step did not come.
    struct Opened {
        std::unique_ptr<LinePeer> phone;
        std::string link;
        JSONValue sessions, chat, bar;
    };
    static Opened helloPhone() {
        Opened o;
        o.link = scanLink();
        if (o.link.rfind("tarvish://pair?", 0) != 0) return o;
        auto p = phone(o.link, {"--ws", std::to_string(linkPort())});
        if (!p->waitFor([](const JSONValue& e) { return e.stringOr("ev") == "connected"; })) return o;
        p->say(message({{"t", "hello"}}));
        auto sessions = got(*p, "sessions");
        if (!sessions) return o;
        o.sessions = *sessions;
        o.phone = std::move(p);
        return o;
    }
    static Opened openOnPhone() {
        Opened o = helloPhone();
        if (!o.phone) return o;
        o.phone->say(message({{"t", "open"}, {"session", session}}));
        auto bar = got(*o.phone, "bar");
        auto chat = got(*o.phone, "chat");
        if (!bar || !chat) {
            o.phone.reset();
            return o;
        }
        o.chat = *chat;
        o.bar = *bar;
        return o;
    }
    // The id of the bar shortcut with this label in a bar message ("" when none).
    static std::string shortcut(const JSONValue& bar, const std::string& label) {
        if (auto list = bar["bar"].value_or(JSONValue())["shortcuts"]; list && list->arrayItems())
            for (const auto& item : *list->arrayItems())
                if (item.stringOr("label") == label) return item.stringOr("id");
        return "";
    }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline LinePeer* service = nullptr;
    static inline std::string serviceBase, bus, session;
    static inline GPid pid = 0;
    static inline DebugSocket app;
    static inline bool ready = false;
};

}  // namespace

// Pair iPhone: the window shows the link as a code; a phone that reads it reaches the computer
// on the traced port, says hello and gets the sessions and to-dos, opens the tab's session and
// gets its bar; the window says the phone is connected; a frame sealed under another key ends
// that connection.
TEST_F(PhoneJourneys, PairOverTheLocalNetwork) {
    const int port = linkPort();
    ASSERT_GT(port, 0) << trace();
    const std::string link = scanLink();
    ASSERT_EQ(link.rfind("tarvish://pair?host=", 0), 0u) << link;
    EXPECT_EQ(pairing().stringOr("title"), "Now pair it");

    auto p = phone(link, {"--ws", std::to_string(port)});
    ASSERT_TRUE(p->waitFor([](const JSONValue& e) { return e.stringOr("ev") == "connected"; })) << p->failure();
    p->say(message({{"t", "hello"}}));
    auto sessions = got(*p, "sessions");
    ASSERT_TRUE(sessions);
    ASSERT_TRUE(got(*p, "todos"));
    const std::string listed = sessions->json();
    EXPECT_NE(listed.find(session), std::string::npos) << listed;

    p->say(message({{"t", "open"}, {"session", session}}));
    auto bar = got(*p, "bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->stringOr("session"), session);

    EXPECT_TRUE(runUntil([] { return pairing().stringOr("title") == "Your iPhone is connected"; }, 10)) << pairing().json();
    EXPECT_EQ(pairingPicture("connected"), link) << "the code stays readable";

    const size_t before = p->events().size();
    p->say(JSONValue::object({{"sendWrongKey", JSONValue::object({{"t", "hello"}})}}));
    EXPECT_TRUE(p->waitFor([](const JSONValue& e) { return e.stringOr("ev") == "closed"; }, 10, before))
        << "a frame under another key ends the connection";
    EXPECT_FALSE(got(*p, "sessions", before, 1)) << "and is not answered";

    // A phone sends one message of 3 MiB: the application closes that connection as too big
    // (the limit is 2 MiB) and never holds the message. Held, it would be there several times
    // over (received, decoded, parsed); refused as it arrives, the application's resident memory
    // at its peak grows by less than the message itself.
    auto big = phone(link, {"--ws", std::to_string(port)});
    ASSERT_TRUE(big->waitFor([](const JSONValue& e) { return e.stringOr("ev") == "connected"; })) << big->failure();
    const std::string shown = appPid();
    ASSERT_FALSE(shown.empty());
    const long resident = statusKB("VmRSS", shown);
    ASSERT_GT(resident, 0);
    const bool peakReset = resetPeakMemory(shown);
    long most = resident;
    const auto closed = [&] {
        for (const auto& e : big->events())
            if (e.stringOr("ev") == "closed") return std::optional<JSONValue>(e);
        return std::optional<JSONValue>();
    };
    big->say(JSONValue::object({{"sendBig", JSONValue(3 * 1024 * 1024)}}));
    EXPECT_TRUE(runUntil([&] {
        most = std::max(most, statusKB("VmRSS", shown));
        return closed().has_value();
    }, 30)) << "the connection of the message too big closes";
    EXPECT_EQ(closed().value_or(JSONValue()).numberAt("code"), 1009) << "as too big";
    if (peakReset) most = std::max(most, statusKB("VmHWM", shown));
    EXPECT_LT(most - resident, 3 * 1024) << "kB resident the application grew by a refused message";
}

// The same phone away from the local network, through the relay mailbox alone: three failed
// pulls of the computer's, then it picks up the phone's hello and answers through the mailbox.
TEST_F(PhoneJourneys, PairThroughTheRelayAlone) {
    const std::string link = scanLink();
    ASSERT_EQ(link.rfind("tarvish://pair?", 0), 0u) << link;
    const size_t seen = serviceLog().size();
    auto failing = Shell::runArgv({"curl", "-s", "-X", "POST", "-H", "content-type: application/json", "--data",
                                   R"({"path":"/api/relay/pull","count":3,"status":500})", serviceBase + "/control/fail"},
                                  std::nullopt, std::nullopt, {}, 10);
    ASSERT_EQ(failing.status, 0);
    // The computer's pulls (for frames from the phone) meet the three failures first.
    auto computerPulls = [seen] {
        size_t n = 0;
        auto log = serviceLog();
        for (size_t i = seen; i < log.size(); ++i)
            if (log[i].stringOr("path") == "/api/relay/pull" && log[i].stringOr("query").find("dir=p2m") != std::string::npos) ++n;
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return computerPulls() >= 4; }, 60)) << "three failed pulls and one after them";

    auto p = phone(link, {"--relay", serviceBase});
    ASSERT_TRUE(p->waitFor([](const JSONValue& e) { return e.stringOr("ev") == "connected"; })) << p->failure();
    p->say(message({{"t", "hello"}}));
    auto sessions = got(*p, "sessions", 0, 40);
    ASSERT_TRUE(sessions) << "the computer answers through the mailbox after its failed pulls";
    EXPECT_TRUE(got(*p, "todos"));
    p->say(message({{"t", "open"}, {"session", session}}));
    auto bar = got(*p, "bar", 0, 40);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->stringOr("session"), session);
    p->say(JSONValue::object({{"close", true}}));
}

// From the phone into Claude Code: a message with a cid is typed into the tab and reaches the
// Messages server, the phone hears "received"; the same cid again types nothing; a tap on the
// bar's pinned button types its line into the tab.
TEST_F(PhoneJourneys, SendAndTapFromThePhone) {
    Opened o = helloPhone();
    ASSERT_TRUE(o.phone) << o.link << trace();
    auto& p = o.phone;

    const std::string text = "typed on the phone [[say Phone message heard.]]";
    size_t from = p->events().size();
    p->say(message({{"t", "send"}, {"session", session}, {"text", text}, {"cid", "cid-1"}}));
    auto state = got(*p, "msg", from);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->stringOr("cid"), "cid-1");
    EXPECT_EQ(state->stringOr("state"), "received");
    ASSERT_TRUE(runUntil([&] { return turnsWith("typed on the phone") > 0; }, 60)) << app.screen();
    EXPECT_TRUE(runUntil([] { return app.promptBoxShown(); }, 30));
    const size_t turns = turnsWith("typed on the phone");

    from = p->events().size();
    p->say(message({{"t", "send"}, {"session", session}, {"text", text}, {"cid", "cid-1"}}));
    auto again = got(*p, "msg", from);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->stringOr("cid"), "cid-1") << "answered with the entry's state";
    EXPECT_FALSE(again->stringOr("state").empty());
    settle(3);
    EXPECT_EQ(turnsWith("typed on the phone"), turns) << "the same cid types nothing";

    std::string pinnedId;
    if (auto pinned = app.bar()["bar"].value_or(JSONValue())["pinned"]; pinned && pinned->arrayItems())
        for (const auto& item : *pinned->arrayItems())
            if (item.stringOr("label") == "Phone says") pinnedId = item.stringOr("id");
    ASSERT_FALSE(pinnedId.empty()) << app.bar().json();
    p->say(message({{"t", "click"}, {"session", session}, {"item", pinnedId}}));
    EXPECT_TRUE(runUntil([] { return app.screen().find("pinned from the phone") != std::string::npos; }, 30)) << app.screen();
    EXPECT_TRUE(runUntil([] { return turnsWith("pinned from the phone") > 0; }, 60)) << app.screen();
    p->say(JSONValue::object({{"close", true}}));
}

// The chat of the open session on the phone: a message sent with a cid shows as the user's with
// that cid, Claude's reply comes as an append; a message sent while a command runs shows as held
// in Claude Code's queue, then as the user's; opening again with what the phone holds sends only
// what is new.
TEST_F(PhoneJourneys, TheChatOnThePhone) {
    Opened o = helloPhone();
    ASSERT_TRUE(o.phone) << o.link << trace();
    auto& p = o.phone;
    p->say(message({{"t", "open"}, {"session", session}}));
    ASSERT_TRUE(got(*p, "bar"));

    // The chat as the phone holds it: whole lists replace it, appends replace or add by id.
    JSONValue::Array held;
    size_t applied = 0;
    int appends = 0;
    auto follow = [&] {
        for (; applied < p->events().size(); ++applied) {
            auto m = p->events()[applied]["msg"];
            if (!m || m->stringOr("t") != "chat" || m->stringOr("session") != session) continue;
            const bool append = m->boolAt("append").value_or(false);
            if (!append) held.clear();
            else ++appends;
            for (const auto& one : *(*m)["messages"]->arrayItems()) {
                auto same = std::find_if(held.begin(), held.end(),
                                         [&](const JSONValue& h) { return h.stringOr("id") == one.stringOr("id"); });
                if (same != held.end()) *same = one;
                else held.push_back(one);
            }
        }
    };
    auto waitChat = [&](const std::function<bool(const JSONValue&)>& pred, double seconds) {
        std::optional<JSONValue> found;
        runUntil([&] {
            follow();
            for (const auto& m : held)
                if (pred(m)) found = m;
            return found.has_value();
        }, seconds);
        return found;
    };
    auto shown = [&] {
        std::string out;
        for (const auto& m : held) out += m.json() + "\n";
        return out + app.screen();
    };

    const std::string prompt = "Reply with pong [[say pong]]";
    p->say(message({{"t", "send"}, {"session", session}, {"text", prompt}, {"cid", "c1"}}));
    auto mine = waitChat([&](const JSONValue& m) { return m.stringOr("role") == "user" && m.stringOr("text") == prompt; }, 60);
    ASSERT_TRUE(mine) << shown();
    EXPECT_TRUE(turnsWith("Reply with pong") > 0) << "the Messages server heard it";
    EXPECT_TRUE(waitChat([&](const JSONValue& m) { return m.stringOr("cid") == "c1"; }, 10)) << "the line carries the cid\n"
                                                                                             << shown();
    ASSERT_TRUE(waitChat([](const JSONValue& m) { return m.stringOr("role") == "assistant" && m.stringOr("text") == "pong"; }, 60))
        << shown();
    ASSERT_TRUE(runUntil([] { return app.promptBoxShown(); }, 30));

    // Once the phone holds a chat, what is new comes as appends.
    const int before = appends;
    p->say(message({{"t", "send"}, {"session", session}, {"text", "Once more [[say pong again]]"}, {"cid", "c1b"}}));
    ASSERT_TRUE(
        waitChat([](const JSONValue& m) { return m.stringOr("role") == "assistant" && m.stringOr("text") == "pong again"; }, 60))
        << shown();
    EXPECT_GT(appends, before) << "the new messages came as appends";
    ASSERT_TRUE(runUntil([] { return app.promptBoxShown(); }, 30));

    // Sent while a command runs: held in Claude Code's queue, then the user's.
    const std::string waiting = "Wait for it [[bash sleep 6]]";
    p->say(message({{"t", "send"}, {"session", session}, {"text", waiting}, {"cid", "c2"}}));
    ASSERT_TRUE(waitChat([&](const JSONValue& m) { return m.stringOr("role") == "user" && m.stringOr("text") == waiting; }, 30))
        << shown();
    ASSERT_TRUE(runUntil([] { return app.screen().find("esc to interrupt") != std::string::npos; }, 30)) << app.screen();
    p->say(message({{"t", "send"}, {"session", session}, {"text", "while it sleeps"}, {"cid", "c3"}}));
    auto queued = waitChat(
        [](const JSONValue& m) { return m.stringOr("text") == "while it sleeps" && m.stringOr("id").rfind("queued-held-", 0) == 0; }, 30);
    ASSERT_TRUE(queued) << shown();
    EXPECT_EQ(queued->boolAt("queued"), std::optional<bool>(true));
    ASSERT_TRUE(waitChat(
        [](const JSONValue& m) { return m.stringOr("text") == "while it sleeps" && m.stringOr("id").rfind("queued-", 0) != 0; }, 60))
        << shown();
    ASSERT_TRUE(runUntil([] { return app.promptBoxShown() && app.screen().find("esc to interrupt") == std::string::npos; }, 60));
    settle(2);
    follow();

    // Opened again with the keys of what it holds, one of them out of date: only that one comes.
    ASSERT_FALSE(held.empty());
    JSONValue::Array have;
    for (const auto& m : held) have.push_back(JSONValue(m.stringOr("id") + "#" + std::to_string(m.stringOr("text").size())));
    const std::string stale = held.front().stringOr("id");
    have[0] = JSONValue(stale + "#0");
    const size_t from = p->events().size();
    p->say(message({{"t", "open"}, {"session", session}, {"have", JSONValue(have)}}));
    auto again = got(*p, "chat", from);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->boolAt("append"), std::optional<bool>(true)) << again->json();
    std::vector<std::string> ids;
    for (const auto& m : *(*again)["messages"]->arrayItems()) ids.push_back(m.stringOr("id"));
    EXPECT_EQ(ids, std::vector<std::string>{stale}) << again->json();
    p->say(JSONValue::object({{"close", true}}));
}

// Claude asks leave to run a command. The phone's bar carries the question, answered after an
// unlock; the lock screen's live card shows it, sealed under the link key; the phone's tap on
// the first answer answers Claude Code, the command runs, and the card turns all-clear. A
// pinned file, tapped on the phone, comes back as the file itself.
TEST_F(PhoneJourneys, APermissionOnThePhone) {
    Opened o = openOnPhone();
    ASSERT_TRUE(o.phone) << trace();
    LinePeer& p = *o.phone;
    const auto key = linkKeyOf(o.link);
    ASSERT_TRUE(key && key->size() == 32) << o.link;

    // With no keys saved the guests to mention are Claude's, those that need a key, then Claude.
    std::vector<std::string> needKey;
    auto guests = o.sessions["guests"];
    ASSERT_TRUE(guests && guests->arrayItems() && !guests->arrayItems()->empty()) << o.sessions.json();
    for (const auto& g : *guests->arrayItems())
        if (g.boolAt("needsKey") == std::optional<bool>(true)) needKey.push_back(g.stringOr("handle"));
    std::sort(needKey.begin(), needKey.end());
    EXPECT_EQ(needKey, (std::vector<std::string>{"chatgpt", "gemini", "grok"})) << o.sessions.json();
    EXPECT_EQ(guests->arrayItems()->back().stringOr("handle"), "claude");
    // Opening the session sends its whole chat and its bar with the pinned shortcuts.
    EXPECT_EQ(o.chat.stringOr("session"), session);
    EXPECT_NE(o.chat.boolAt("append"), std::optional<bool>(true)) << o.chat.json();
    EXPECT_TRUE(o.chat["messages"] && o.chat["messages"]->arrayItems()) << o.chat.json();
    for (const char* label : {"Phone says", pageLabel, doneLabel})
        EXPECT_FALSE(shortcut(o.bar, label).empty()) << label << " among the shortcuts: " << o.bar.json();

    const std::string made = peer->project() + "/done.txt";
    ASSERT_FALSE(fs::exists(made));
    const size_t seen = serviceLog().size();
    size_t from = p.events().size();
    p.say(message({{"t", "send"}, {"session", session}, {"text", "Make the file [[bash touch done.txt]]"}, {"cid", "perm-1"}}));
    auto asked = got(p, "bar", from, 60, [](const JSONValue& m) {
        return !m["bar"].value_or(JSONValue()).stringOr("question").empty();
    });
    ASSERT_TRUE(asked) << app.screen();
    const JSONValue bar = (*asked)["bar"].value_or(JSONValue());
    const std::string question = bar.stringOr("question");
    EXPECT_EQ(bar["delivery"].value_or(JSONValue()).boolAt("unlock"), std::optional<bool>(true)) << bar.json();
    auto items = bar["items"];
    ASSERT_TRUE(items && items->arrayItems() && !items->arrayItems()->empty()) << bar.json();
    const JSONValue primary = items->arrayItems()->front();
    EXPECT_EQ(primary.boolAt("primary"), std::optional<bool>(true)) << bar.json();
    EXPECT_EQ(app.bar()["bar"].value_or(JSONValue())["takeover"].value_or(JSONValue()).stringOr("question"), question)
        << "the computer's bar asks the same";
    EXPECT_FALSE(fs::exists(made)) << "nothing runs before the answer";

    // The live card: a "show" whose sealed card opens under the link key to the question.
    std::optional<JSONValue> card;
    ASSERT_TRUE(runUntil([&] {
        for (const auto& body : posted("/api/phone/apns-live", seen)) {
            if (body.stringOr("event") != "show") continue;
            auto opened = PhoneFrames::open(*key, body.stringOr("sealed"));
            if (opened && !opened->message.stringOr("question").empty() &&
                question.rfind(opened->message.stringOr("question"), 0) == 0)
                card = opened->message;
        }
        return card.has_value();
    }, 30)) << JSONValue(JSONValue::Array(serviceLog())).json();
    EXPECT_EQ(card->stringOr("session"), session);
    EXPECT_EQ(card->stringOr("state"), "waiting");
    EXPECT_NE(card->stringOr("detail").find("touch done.txt"), std::string::npos) << card->json();
    EXPECT_EQ((*card)["delivery"].value_or(JSONValue()).boolAt("unlock"), std::optional<bool>(true))
        << card->json();

    // The phone's tap on the first answer.
    const size_t shown = serviceLog().size();
    p.say(message({{"t", "click"}, {"session", session}, {"item", primary.stringOr("id")}}));
    EXPECT_TRUE(runUntil([&] { return fs::exists(made); }, 60)) << app.screen();
    EXPECT_TRUE(runUntil([&] {
        for (const auto& body : posted("/api/phone/apns-live", shown))
            if (body.stringOr("event") == "clear") return true;
        return false;
    }, 30)) << JSONValue(JSONValue::Array(serviceLog())).json();
    ASSERT_TRUE(runUntil([] { return app.promptBoxShown() && app.screen().find("esc to interrupt") == std::string::npos; }, 60))
        << app.screen();

    // The pinned page, tapped.
    from = p.events().size();
    p.say(message({{"t", "click"}, {"session", session}, {"item", shortcut(o.bar, pageLabel)}}));
    auto file = got(p, "file", from);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stringOr("name"), pageName) << file->json();
    EXPECT_EQ(Crypto::base64Decode(file->stringOr("data")).value_or(""), pageText) << file->json();
    p.say(JSONValue::object({{"close", true}}));
}

// Told when Claude is done: the phone taps the pinned button, and after the next turn's Stop the
// maker's service gets the notice under the phone's notify key; the turn after that, not armed
// again, sends none.
TEST_F(PhoneJourneys, ToldWhenClaudeIsDone) {
    Opened o = openOnPhone();
    ASSERT_TRUE(o.phone) << trace();
    LinePeer& p = *o.phone;
    EXPECT_TRUE(posted("/api/phone/notify").empty()) << "no notice for a tab nobody asked about";
    const std::string done = shortcut(o.bar, doneLabel);
    ASSERT_FALSE(done.empty()) << o.bar.json();
    p.say(message({{"t", "click"}, {"session", session}, {"item", done}}));
    settle(1);

    p.say(message({{"t", "send"}, {"session", session}, {"text", "Tell me after [[say All done here.]]"}, {"cid", "told-1"}}));
    ASSERT_TRUE(runUntil([] { return !posted("/api/phone/notify").empty(); }, 60)) << app.screen();
    const auto notices = posted("/api/phone/notify");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].stringOr("key"), notifyKey);
    EXPECT_EQ(notices[0].stringOr("title"), "Claude is done");
    EXPECT_EQ(notices[0].stringOr("body"), "In " + fs::path(peer->project()).filename().string() + ".");
    EXPECT_GT(turnsWith("Tell me after"), 0u);

    ASSERT_TRUE(runUntil([] { return app.promptBoxShown() && app.screen().find("esc to interrupt") == std::string::npos; }, 60));
    p.say(message({{"t", "send"}, {"session", session}, {"text", "And again [[say Again.]]"}, {"cid", "told-2"}}));
    ASSERT_TRUE(runUntil([] { return turnsWith("And again") > 0; }, 60)) << app.screen();
    ASSERT_TRUE(runUntil([] { return app.promptBoxShown() && app.screen().find("esc to interrupt") == std::string::npos; }, 60));
    settle(3);
    EXPECT_EQ(posted("/api/phone/notify").size(), 1u) << "one notice per tap";
    p.say(JSONValue::object({{"close", true}}));
}
