// Sending a session's chat to the phone: the 50-message window, the byte cut, appends of what
// changed, nothing for an unchanged chat.
#include <gtest/gtest.h>

#include "PhoneLinkFixture.hpp"
#include "phone/PhoneChatDelta.hpp"

namespace tarvish::test {
namespace {

class PhoneChatSend : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        rig.start();
        phone = rig.host->connect();
        phone->arrive(rig.seal(msg("hello")));
    }
    void TearDown() override { MainQueue::useRealClock(); }

    static JSONValue line(const std::string& id, const std::string& text) {
        return JSONValue::object({{"id", JSONValue(id)}, {"role", JSONValue("user")}, {"text", JSONValue(text)}});
    }
    void chatOf(int n, std::size_t bytes = 1) {
        rig.messages->chatLines.clear();
        for (int i = 0; i < n; ++i) rig.messages->chatLines.push_back(line("m" + std::to_string(i), std::string(bytes, 'x')));
    }
    // The chat messages sent since `from`, opened.
    std::vector<JSONValue> chats(std::size_t from) {
        std::vector<JSONValue> out;
        for (std::size_t i = from; i < phone->sent.size(); ++i)
            if (auto m = rig.message(phone->sent[i]); m && m->stringOr("t") == "chat") out.push_back(*m);
        return out;
    }
    static std::vector<std::string> ids(const JSONValue& chat) {
        std::vector<std::string> out;
        for (const auto& m : *chat["messages"]->arrayItems()) out.push_back(m.stringOr("id"));
        return out;
    }

    LinkRig rig;
    std::shared_ptr<FakeConnection> phone;
};

TEST_F(PhoneChatSend, OpeningSendsTheLastFiftyWhole) {
    chatOf(60);
    const auto from = phone->sent.size();
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    auto sent = chats(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].boolAt("append"), std::optional<bool>(false));
    EXPECT_EQ(sent[0].stringOr("session"), "s1");
    auto got = ids(sent[0]);
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.front(), "m10");
    EXPECT_EQ(got.back(), "m59");
}

// 50 messages of 12 KB (600 KB of JSON): the oldest third goes (16), then a third of the rest (11).
TEST_F(PhoneChatSend, ALongChatIsCutByThirds) {
    chatOf(50, 12000);
    const auto from = phone->sent.size();
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    auto sent = chats(from);
    ASSERT_EQ(sent.size(), 1u);
    auto got = ids(sent[0]);
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(got.front(), "m27");
    EXPECT_LE(JSONValue(*sent[0]["messages"]->arrayItems()).json().size(), 300000u);

    // Four messages stay whole however long they are.
    chatOf(4, 100000);
    const auto again = phone->sent.size();
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    EXPECT_EQ(ids(chats(again).at(0)).size(), 4u);
}

TEST_F(PhoneChatSend, ChangesGoOutAsAppendsAndNothingWhenUnchanged) {
    chatOf(3, 5);
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    auto from = phone->sent.size();
    MainQueue::advance(3.0);
    EXPECT_TRUE(chats(from).empty()) << "an unchanged chat sends nothing";

    rig.messages->chatLines[2] = line("m2", "grown longer");
    MainQueue::advance(1.0);
    auto sent = chats(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].boolAt("append"), std::optional<bool>(true));
    EXPECT_EQ(ids(sent[0]), std::vector<std::string>{"m2"});

    rig.messages->chatLines.erase(rig.messages->chatLines.begin() + 1);  // gone from the middle
    from = phone->sent.size();
    MainQueue::advance(1.0);
    sent = chats(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].boolAt("append"), std::optional<bool>(false));
    EXPECT_EQ(ids(sent[0]), (std::vector<std::string>{"m0", "m2"}));
}

// Opening with the keys the phone holds sends only what it lacks.
TEST_F(PhoneChatSend, OpenWithHaveSendsOnlyWhatIsNew) {
    chatOf(3, 5);
    JSONValue::Array have;
    for (const auto& m : rig.messages->chatLines) have.push_back(JSONValue(PhoneChatDelta::key(m)));
    rig.messages->chatLines.push_back(line("m3", "new"));
    const auto from = phone->sent.size();
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}, {"have", JSONValue(have)}})));
    auto sent = chats(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].boolAt("append"), std::optional<bool>(true));
    EXPECT_EQ(ids(sent[0]), std::vector<std::string>{"m3"});
}

// Phones on one chat that hold different parts of it are each sent what they lack, also when
// several of them hold the same and share one written-out message.
TEST_F(PhoneChatSend, PhonesHoldingDifferentPartsEachGetTheirOwnChange) {
    chatOf(3, 5);
    phone->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    rig.messages->chatLines.push_back(line("m3", "three"));
    std::vector<std::shared_ptr<FakeConnection>> phones{phone};
    for (int i = 0; i < 2; ++i) {
        phones.push_back(rig.host->connect());
        phones.back()->arrive(rig.seal(msg("hello")));
        phones.back()->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    }

    rig.messages->chatLines.push_back(line("m4", "four"));
    std::vector<std::size_t> from;
    for (const auto& p : phones) from.push_back(p->sent.size());
    MainQueue::advance(1.0);
    const std::vector<std::vector<std::string>> wanted{{"m3", "m4"}, {"m4"}, {"m4"}};
    for (std::size_t i = 0; i < phones.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<JSONValue> sent;
        for (std::size_t k = from[i]; k < phones[i]->sent.size(); ++k)
            if (auto m = rig.message(phones[i]->sent[k]); m && m->stringOr("t") == "chat") sent.push_back(*m);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].boolAt("append"), std::optional<bool>(true));
        EXPECT_EQ(ids(sent[0]), wanted[i]);
    }
}

}  // namespace
}  // namespace tarvish::test
