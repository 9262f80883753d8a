#include "phone/PhonePings.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "MemoryKeyStore.hpp"
#include "PhoneLinkFixture.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// parts hands out pointers to defaults and key, and key captures this, so a rig must stay in place
// and outlive the pings sent with it. dir is declared before defaults because the settings file
// lies inside it.
struct PingRig {
    TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    PhonePings::NotifyKey key{[this] { return store; }, defaults};
    FakeHttp http;
    PhonePings::Parts parts() {
        PhonePings::Parts p;
        // The base ends in a slash, yet the URL expected below has just one before api.
        p.base = [] { return std::optional<std::string>("https://service.example/"); };
        p.http = http.fn();
        p.defaults = &defaults;
        p.key = &key;
        return p;
    }
    // Sends a ping and waits until it reached the HTTP stand-in (the key is read on a worker).
    void send(const std::string& title, const std::string& body, std::function<void(bool)> done = {}) {
        // An earlier call may still be in the list unanswered, so the wait is for one more than
        // before and not for any call.
        const size_t before = http.calls.size();
        PhonePings::send(title, body, std::move(done), parts());
        EXPECT_TRUE(MainQueue::runUntil([&] { return http.calls.size() > before; }, 10));
    }
};

bool isNotifyKey(const std::string& key) {
    // The form of a key is 64 lowercase hex digits; npos means that no other character occurs.
    return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

// A ping counts as sent only if the answer is JSON whose sent is a number above 0: 2 does, while
// 0, the same 2 as text and a page of HTML do not.
TEST(PhonePings, AnswersAndPaired) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        bool sent;
    } rows[] = {
        {"two phones", 200, R"({"sent":2})", true},
        {"none", 200, R"({"sent":0})", false},
        {"not json", 200, "<html>", false},
        {"sent as text", 200, R"({"sent":"2"})", false},
        {"no answer", 0, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PingRig rig;
        std::optional<bool> heard;
        rig.send("Claude is done", "In app.", [&](bool sent) { heard = sent; });
        auto exchange = rig.http.answer(row.status, row.body);
        EXPECT_EQ(exchange.url, "https://service.example/api/phone/notify");
        EXPECT_EQ(exchange.method, "POST");
        EXPECT_EQ(exchange.timeoutSeconds, 60);
        // heard starts empty, which equals neither true nor false, so this also fails if the
        // callback never ran.
        EXPECT_EQ(heard, row.sent);
        EXPECT_EQ(rig.defaults.getBool("phonePaired"), row.sent);
    }
}

TEST(PhonePings, BodyKeyAndCuts) {
    PingRig rig;
    rig.store->items["notify"] = std::string(63, 'a');
    rig.send(std::string(100, 't'), std::string(200, 'b'));
    auto body = JSONValue::parse(*rig.http.answer(200, "{}").body);
    // Read only after the ping, because sending is what replaces the 63 characters in the store.
    const std::string key = rig.store->items["notify"];
    EXPECT_TRUE(isNotifyKey(key)) << "a stored text of 63 characters is replaced";
    EXPECT_EQ(body->stringOr("key"), key);
    // Each text is cut at its own limit: 100 characters of title become 80, and 200 of body become
    // 160.
    EXPECT_EQ(body->stringOr("title"), std::string(80, 't'));
    EXPECT_EQ(body->stringOr("body"), std::string(160, 'b'));
    EXPECT_FALSE(rig.defaults.get("phoneKey")) << "the key stays out of the settings";
    // A stored key of 64 characters is used as it is; short texts go whole.
    rig.send("Done", "In é.");
    body = JSONValue::parse(*rig.http.answer(200, "{}").body);
    EXPECT_EQ(body->stringOr("key"), key);
    EXPECT_EQ(body->stringOr("body"), "In é.");
    // No service: nothing is sent.
    auto none = rig.parts();
    // With no service the callback stays silent too, unlike a missing key, which the table below
    // expects to be answered with false.
    none.base = [] { return std::optional<std::string>(); };
    PhonePings::send("Done", "x", [](bool) { ADD_FAILURE(); }, none);
    // A plain http base such as this one ends like no base at all: no request and no callback.
    none.base = [] { return std::optional<std::string>("http://example.com"); };
    PhonePings::send("Done", "x", [](bool) { ADD_FAILURE(); }, none);
    MainQueue::drain();
    EXPECT_TRUE(rig.http.calls.empty());
}

// Where the notify key is read from and what a ping sends: the keyring-like store holds it; a
// clear copy an earlier version left in the settings moves into the store and leaves the
// settings; a store that cannot be read or written makes nothing and keeps the clear copy.
TEST(PhonePings, NotifyKeyStoreTable) {
    // Both are well formed and they differ, so a row can tell which of the two was used.
    const std::string good(64, 'c'), other(64, 'd');
    using State = PhonePings::NotifyKey::State;
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> clear;
        bool unreadable, refuseWrites;
        State state;                       // after load
        std::optional<std::string> inStore;  // after load
        bool clearKept;
        std::optional<std::string> sent;  // "new": a fresh key; none: nothing sent
    };
    // load finds and moves a text but does not judge its form: the short text k gives State::key,
    // and only the ping after it puts a new key in its place. White space around a clear copy is
    // dropped on the way into the store.
    const Row rows[] = {
        {"nothing anywhere", {}, {}, false, false, State::absent, {}, false, "new"},
        {"a stored key", good, {}, false, false, State::key, good, false, good},
        {"a stored short text", std::string("k"), {}, false, false, State::key, std::string("k"), false, "new"},
        {"a clear key moves", {}, good, false, false, State::key, good, false, good},
        {"a clear short text moves", {}, std::string(" k\n"), false, false, State::key, std::string("k"), false, "new"},
        {"the stored key wins", good, other, false, false, State::key, good, false, good},
        {"a locked store keeps the clear copy", good, other, true, false, State::unavailable, good, true, {}},
        {"a store that refuses keeps the clear copy", {}, good, false, true, State::unavailable, {}, true, {}},
        {"a store that refuses makes none", {}, {}, false, true, State::absent, {}, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PingRig rig;
        if (row.stored) rig.store->items["notify"] = *row.stored;
        if (row.clear) rig.defaults.set("phoneKey", JSONValue(*row.clear));
        rig.store->unreadable = row.unreadable;
        rig.store->refuseWrites = row.refuseWrites;

        EXPECT_EQ(rig.key.load(), row.state);
        EXPECT_EQ(rig.key.state(), row.state);
        // The map is read directly, so its content shows even in the row where the store cannot be
        // read.
        auto it = rig.store->items.find("notify");
        EXPECT_EQ(it == rig.store->items.end() ? std::nullopt : std::optional<std::string>(it->second), row.inStore);
        EXPECT_EQ(rig.defaults.get("phoneKey").has_value(), row.clearKept);
        if (!row.clearKept) {
            // The file on disk is searched as well as the settings in memory. A row with no clear
            // copy looks for the byte 1, which JSON text cannot hold unescaped.
            EXPECT_EQ(readFile(rig.defaults.path()).find(row.clear.value_or("\x01")), std::string::npos);
        }

        std::optional<bool> heard;
        PhonePings::send("Claude is done", "In app.", [&](bool sent) { heard = sent; }, rig.parts());
        // A ping ends here in a request or in an early callback, so the wait takes whichever comes
        // first.
        ASSERT_TRUE(MainQueue::runUntil([&] { return heard.has_value() || !rig.http.calls.empty(); }, 10));
        // If the store fails nothing is sent, even in the two rows where the settings still hold a
        // good key.
        if (!row.sent) {
            EXPECT_EQ(heard, false) << "no key: nothing sent, and the caller hears it";
            EXPECT_TRUE(rig.http.calls.empty());
            continue;
        }
        auto body = JSONValue::parse(*rig.http.answer(200, R"({"sent":1})").body);
        const std::string key = body->stringOr("key");
        if (*row.sent == "new") {
            EXPECT_TRUE(isNotifyKey(key));
            EXPECT_NE(key, row.stored.value_or(""));
        } else {
            EXPECT_EQ(key, *row.sent);
        }
        EXPECT_EQ(rig.store->items["notify"], key) << "the key sent is the key stored";
        EXPECT_EQ(readFile(rig.defaults.path()).find(key), std::string::npos);
    }
}

// The code's modules, drawn plainly with a quiet zone, read back by zbarimg.
TEST(PhonePings, QRReadsBack) {
    TempDir dir;
    for (std::string text : {std::string("tarvish://pair?host=0123456789abcdef&k=") + std::string(43, 'K') + "&n=Tom%20%26%20Jerry",
                             std::string("https://tarvish.example/iphone")}) {
        auto code = PhonePings::qr(text);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->size(), code->modules * 10);
        // With 21 modules the side is (21 + 2 * 4) * 4 = 116 pixels, and the first module starts
        // at pixel 16. The QR standard asks for this light margin of 4 modules.
        const int unit = 4, quiet = 4, side = (code->modules + 2 * quiet) * unit;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
        gdk_pixbuf_fill(pixbuf, 0xffffffff);
        guchar* px = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < code->modules; ++y)
            for (int x = 0; x < code->modules; ++x)
                if (code->at(x, y))
                    for (int dy = 0; dy < unit; ++dy)
                        for (int dx = 0; dx < unit; ++dx) {
                            // Rows are stride bytes apart, which can be more than side * 3 because
                            // of padding; a pixel is 3 bytes, as there is no alpha.
                            guchar* p = px + ((y + quiet) * unit + dy) * stride + ((x + quiet) * unit + dx) * 3;
                            p[0] = p[1] = p[2] = 0;
                        }
        const std::string png = dir / "qr.png";
        ASSERT_TRUE(gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        auto read = Shell::runArgv({"zbarimg", "--raw", "-q", png});
        // zbarimg adds a line end to what it reads, which is not part of the code's text.
        EXPECT_EQ(read.out, text + "\n");
    }
    // Level M: a version 1 code holds at most 14 bytes of 8-bit data.
    EXPECT_EQ(PhonePings::qr(std::string(14, 'x'))->modules, 21);
    // Version n has 17 + 4 * n modules a side, so 21 is version 1, and the fifteenth byte forces
    // version 2 with 25.
    EXPECT_EQ(PhonePings::qr(std::string(15, 'x'))->modules, 25);
}
