#include "phone/Delivery.hpp"

#include <gtest/gtest.h>

#include "PhoneWorld.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

using DeliveryTest = PhoneWorldTest;

BarItem itemWith(JSONValue action) {
    BarItem item;
    item.id = "i1";
    item.label = "Item";
    item.action = std::move(action);
    return item;
}

JSONValue act(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONValue::object(members); }

}  // namespace

TEST_F(DeliveryTest, ByAction) {
    using Tap = Delivery::Tap;
    ProjectDir dir;
    writeFile(dir / "page.html", "<p>hi</p>");
    writeFile(dir / "exact.html", std::string(Delivery::maxSeeBytes, 'x'));
    writeFile(dir / "over.html", std::string(Delivery::maxSeeBytes + 1, 'x'));
    std::filesystem::create_symlink(dir / "page.html", dir / "link.html");
    open(dir.path());
    struct Row {
        const char* name;
        JSONValue action;
        std::optional<std::string> kind;
        int choices;
        Tap tap;
        bool macOnly, unlock, allow;
        std::string category;
    } rows[] = {
        {"three items: answer", act({{"type", "runCommand"}}), std::nullopt, 3, Tap::answer, false, false, false, "TODO_ANSWER"},
        {"permission", act({{"type", "openUrl"}, {"url", "http://localhost"}}), "permission", 1, Tap::run, false, true, true,
         "TODO_ALLOW"},
        {"denied", JSONValue(), "denied", 1, Tap::run, false, true, true, "TODO_ALLOW"},
        {"a permission card's answers", act({{"type", "sendKeys"}}), "permission", 4, Tap::answer, false, true, false,
         "TODO_ANSWER"},
        {"a denied card's answers", act({{"type", "sendKeys"}}), "denied", 2, Tap::answer, false, true, false,
         "TODO_ANSWER"},
        {"another kind is ignored", act({{"type", "sendKeys"}}), "preview", 1, Tap::run, false, false, false, "TODO_RUN"},
        {"copy text", act({{"type", "copy"}, {"text", "4242"}}), std::nullopt, 1, Tap::copy, false, false, false, "TODO_OPEN"},
        {"copy a file without a session", act({{"type", "copy"}, {"file", "page.html"}}), std::nullopt, 1, Tap::run, false,
         false, false, "TODO_RUN"},
        {"envValue", act({{"type", "envValue"}, {"name", "K"}}), std::nullopt, 1, Tap::key, false, true, false, "TODO_OPEN"},
        {"public page", act({{"type", "openUrl"}, {"url", "https://example.com/x"}}), std::nullopt, 1, Tap::view, false,
         false, false, "TODO_VIEW"},
        {"localhost", act({{"type", "openUrl"}, {"url", "http://localhost:3000"}}), std::nullopt, 1, Tap::run, true, false,
         false, "TODO_RUN"},
        {"a missing file", act({{"type", "openFile"}, {"path", dir / "none.html"}}), std::nullopt, 1, Tap::run, true, false,
         false, "TODO_RUN"},
        {"a small page", act({{"type", "openFile"}, {"path", dir / "page.html"}}), std::nullopt, 1, Tap::view, false, false,
         false, "TODO_VIEW"},
        {"a link to a small page", act({{"type", "openFile"}, {"path", dir / "link.html"}}), std::nullopt, 1, Tap::run, true,
         false, false, "TODO_RUN"},
        {"340,000 bytes", act({{"type", "viewArtifact"}, {"path", dir / "exact.html"}}), std::nullopt, 1, Tap::view, false,
         false, false, "TODO_VIEW"},
        {"340,001 bytes", act({{"type", "viewArtifact"}, {"path", dir / "over.html"}}), std::nullopt, 1, Tap::run, true,
         false, false, "TODO_RUN"},
        {"a url target", act({{"type", "viewArtifact"}, {"url", "https://example.com"}}), std::nullopt, 1, Tap::view, false,
         false, false, "TODO_VIEW"},
        {"reviewChanges", act({{"type", "reviewChanges"}}), std::nullopt, 1, Tap::run, true, false, false, "TODO_RUN"},
        {"revealInFinder", act({{"type", "revealInFinder"}}), std::nullopt, 1, Tap::run, true, false, false, "TODO_RUN"},
        {"runCommand", act({{"type", "runCommand"}, {"command", "ls"}}), std::nullopt, 1, Tap::run, false, true, false,
         "TODO_RUN"},
        {"connectDomain", act({{"type", "connectDomain"}}), std::nullopt, 1, Tap::run, false, true, false, "TODO_RUN"},
        {"sendKeys", act({{"type", "sendKeys"}}), std::nullopt, 1, Tap::run, false, false, false, "TODO_RUN"},
        {"not an object", JSONValue("copy"), std::nullopt, 1, Tap::run, false, false, false, "TODO_RUN"},
        {"type not text", act({{"type", 3}}), std::nullopt, 1, Tap::run, false, false, false, "TODO_RUN"},
        {"case matters", act({{"type", "Copy"}, {"text", "x"}}), std::nullopt, 1, Tap::run, false, false, false, "TODO_RUN"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = Delivery::of(itemWith(row.action), row.kind, row.choices, std::nullopt, context());
        EXPECT_EQ(d.tap, row.tap);
        EXPECT_EQ(d.macOnly, row.macOnly);
        EXPECT_EQ(d.unlock, row.unlock);
        EXPECT_EQ(d.allow, row.allow);
        EXPECT_EQ(d.category(), row.category);
        EXPECT_TRUE(Delivery::categories().count(d.category()));
    }
}

TEST_F(DeliveryTest, CopyOfAProjectFile) {
    useShippedScript();
    ProjectDir dir;
    writeFile(dir / "notes.txt", "remember the milk");
    writeFile(dir / ".env.local", "API_KEY=sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789");
    auto tab = open(dir.path());
    auto copy = Delivery::of(itemWith(act({{"type", "copy"}, {"file", "notes.txt"}})), std::nullopt, 1, tab->id, context());
    EXPECT_EQ(copy.tap, Delivery::Tap::copy);
    EXPECT_EQ(copy.copy, "remember the milk");
    auto secret = Delivery::of(itemWith(act({{"type", "copy"}, {"file", ".env.local"}})), std::nullopt, 1, tab->id, context());
    EXPECT_EQ(secret.tap, Delivery::Tap::run);
    EXPECT_FALSE(secret.copy);
    auto gone = Delivery::of(itemWith(act({{"type", "copy"}, {"file", "notes.txt"}})), std::nullopt, 1, "no-tab", context());
    EXPECT_EQ(gone.tap, Delivery::Tap::run);
}

TEST(Delivery, PhoneCanReach) {
    struct Row {
        const char* url;
        bool reach;
    } rows[] = {
        {"https://example.com/a", true},  {"HTTP://Example.com", true},     {"http://localhost:3000", false},
        {"http://api.localhost/", false}, {"http://printer.local/", false}, {"http://192.168.1.20/", false},
        {"http://10.0.0.1", false},       {"http://127.0.0.1:8080", false}, {"http://169.254.1.1", false},
        {"http://172.16.0.1", false},     {"http://172.31.9.9", false},     {"http://172.32.0.1", true},
        {"http://[::1]:8080/", false},    {"http://0.0.0.0", false},        {"file:///etc/hosts", false},
        {"ftp://example.com", false},     {"not a url", false},             {"https://8.8.8.8", true},
    };
    for (const auto& row : rows) EXPECT_EQ(Delivery::phoneCanReach(row.url), row.reach) << row.url;
}

TEST(Delivery, WireFields) {
    Delivery key;
    key.tap = Delivery::Tap::key;
    key.unlock = true;
    key.keyName = "K";
    key.keyHelp = "";
    EXPECT_EQ(key.fields(false).json(), R"({"key":{"help":"","name":"K"},"tap":"key","unlock":true})");

    Delivery copy;
    copy.tap = Delivery::Tap::copy;
    copy.macOnly = true;
    for (size_t n : {size_t(1500), size_t(1501)}) {
        copy.copy = std::string(n, 'c');
        EXPECT_TRUE(copy.fields(false)["copy"]) << n;
        EXPECT_EQ(copy.fields(true)["copy"].has_value(), n <= Delivery::maxPushCopy) << n;
        EXPECT_EQ(copy.fields(true)["macOnly"]->boolean(), true);
    }
    // Characters, not bytes: 1,500 accented letters of two code points each still ride along.
    std::string accented;
    for (int i = 0; i < 1500; ++i) accented += "e\u0301";
    copy.copy = accented;
    EXPECT_TRUE(copy.fields(true)["copy"]);
    EXPECT_FALSE(Delivery{}.fields(false)["macOnly"]);

    Delivery other = key;
    other.keyHelp = "https://keys.example";
    EXPECT_NE(other, key);
    EXPECT_EQ(Delivery::tapNamed("run"), Delivery::Tap::run);
    EXPECT_FALSE(Delivery::tapNamed("Run"));
    EXPECT_FALSE(Delivery::tapNamed(""));
}
