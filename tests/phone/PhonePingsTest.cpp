#include "phone/PhonePings.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "PhoneLinkFixture.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

struct PingRig {
    TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    FakeHttp http;
    PhonePings::Parts parts() {
        PhonePings::Parts p;
        p.base = [] { return std::optional<std::string>("https://service.example/"); };
        p.http = http.fn();
        p.defaults = &defaults;
        return p;
    }
};

}  // namespace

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
        PhonePings::send("Claude is done", "In app.", [&](bool sent) { heard = sent; }, rig.parts());
        auto exchange = rig.http.answer(row.status, row.body);
        EXPECT_EQ(exchange.url, "https://service.example/api/phone/notify");
        EXPECT_EQ(exchange.method, "POST");
        EXPECT_EQ(exchange.timeoutSeconds, 60);
        EXPECT_EQ(heard, row.sent);
        EXPECT_EQ(rig.defaults.getBool("phonePaired"), row.sent);
    }
}

TEST(PhonePings, BodyKeyAndCuts) {
    PingRig rig;
    rig.defaults.set("phoneKey", JSONValue(std::string(63, 'a')));
    PhonePings::send(std::string(100, 't'), std::string(200, 'b'), {}, rig.parts());
    auto body = JSONValue::parse(*rig.http.answer(200, "{}").body);
    const std::string key = rig.defaults.getString("phoneKey");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(body->stringOr("key"), key);
    EXPECT_EQ(body->stringOr("title"), std::string(80, 't'));
    EXPECT_EQ(body->stringOr("body"), std::string(160, 'b'));
    // A stored key of 64 characters is used as it is; short texts go whole.
    PhonePings::send("Done", "In é.", {}, rig.parts());
    body = JSONValue::parse(*rig.http.answer(200, "{}").body);
    EXPECT_EQ(body->stringOr("key"), key);
    EXPECT_EQ(body->stringOr("body"), "In é.");
    // No service: nothing is sent.
    auto none = rig.parts();
    none.base = [] { return std::optional<std::string>(); };
    PhonePings::send("Done", "x", [](bool) { ADD_FAILURE(); }, none);
    none.base = [] { return std::optional<std::string>("http://example.com"); };
    PhonePings::send("Done", "x", [](bool) { ADD_FAILURE(); }, none);
    EXPECT_TRUE(rig.http.calls.empty());
}

// The code's modules, drawn plainly with a quiet zone, read back by zbarimg.
TEST(PhonePings, QRReadsBack) {
    TempDir dir;
    for (std::string text : {std::string("tarvish://pair?host=0123456789abcdef&k=") + std::string(43, 'K') + "&n=Tom%20%26%20Jerry",
                             std::string("https://tarvish.example/iphone")}) {
        auto code = PhonePings::qr(text);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->size(), code->modules * 10);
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
                            guchar* p = px + ((y + quiet) * unit + dy) * stride + ((x + quiet) * unit + dx) * 3;
                            p[0] = p[1] = p[2] = 0;
                        }
        const std::string png = dir / "qr.png";
        ASSERT_TRUE(gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        auto read = Shell::runArgv({"zbarimg", "--raw", "-q", png});
        EXPECT_EQ(read.out, text + "\n");
    }
    // Level M: a version 1 code holds at most 14 bytes of 8-bit data.
    EXPECT_EQ(PhonePings::qr(std::string(14, 'x'))->modules, 21);
    EXPECT_EQ(PhonePings::qr(std::string(15, 'x'))->modules, 25);
}
