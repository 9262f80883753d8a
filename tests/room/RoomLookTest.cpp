// What the room views show, decided headless with the shipped script: the room row's guests and
// their writing marks, the chips' texts and buttons, and the share line and sheet of a share.
#include "room/RoomLook.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"

namespace tarvish::test {
namespace {

SharedPart part(std::string text, std::optional<std::string> path = std::nullopt) {
    SharedPart p;
    p.id = Text::newUuid();
    p.by = "claude";
    p.to = "grok";
    p.text = std::move(text);
    p.path = std::move(path);
    return p;
}

class RoomLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Paths::tarvishDir());
        ChatFiles::useFolder(dir / "asked");
    }
    void TearDown() override {
        MainQueue::drain();
        ChatFiles::useFolder("");
    }
    TempDir dir;
    CoreEngine engine{std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"};
};

TEST_F(RoomLookTest, TheRoomRowsGuestsAndWritingMarks) {
    const std::string key = "look-" + Text::newUuid();
    EXPECT_TRUE(RoomLook::members(key).empty()) << "no row for an empty room";
    auto& rooms = RoomStore::shared();
    rooms.add(key, "grok", false);
    rooms.add(key, "claude-haiku-5-5", false);
    auto members = RoomLook::members(key);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].id, "grok");
    EXPECT_EQ(members[0].leaveTip, "Grok leaves the chat");
    EXPECT_FALSE(members[0].writing);
    EXPECT_EQ(members[0].dot, "#D9D9D9") << "the provider's dot";
    EXPECT_EQ(members[1].id, "claude-haiku-5-5");
    rooms.startWriting(key, "grok");
    EXPECT_TRUE(RoomLook::members(key)[0].writing);
    rooms.stopWriting(key, "grok");
    EXPECT_FALSE(RoomLook::members(key)[0].writing);
}

TEST_F(RoomLookTest, ChipsWordsAndButtons) {
    AskedAnswer a;
    a.who = "grok:grok-4.7";
    auto hand = RoomLook::hand(a);
    EXPECT_EQ(hand.lead, "\u270B Grok wants to add: ");
    EXPECT_EQ(hand.text, "") << "no hand line: nothing after the lead";
    EXPECT_EQ(hand.buttons, (std::vector<std::string>{"Speak"}));
    EXPECT_EQ(hand.tip, "Grok says what it had in mind");
    a.handLine = "one more edge case";
    EXPECT_EQ(RoomLook::hand(a).text, "one more edge case");
    auto leave = RoomLook::leave(a);
    EXPECT_EQ(leave.lead, "Grok: ");
    EXPECT_EQ(leave.text, "anything else, or shall I head out?");
    EXPECT_EQ(leave.buttons, (std::vector<std::string>{"Stay", "Let go"}));
}

TEST_F(RoomLookTest, ShareLinesAndSheets) {
    struct Row {
        const char* name;
        std::vector<SharedPart> parts;
        std::vector<std::optional<std::string>> labels;  // each block's label
    };
    SharedPart cut = part("a\nb\nc", "src/checkout.ts");
    cut.from = 1;
    cut.to_line = 400;
    cut.cut = 400;
    const std::vector<Row> rows = {
        {"one snippet: no label", {part("x")}, {std::nullopt}},
        {"one file: its label", {part("x", "src/a.ts")}, {"src/a.ts \u00B7 1 line"}},
        {"an empty text counts one line", {part("", "src/a.ts")}, {"src/a.ts \u00B7 1 line"}},
        {"a cut file", {cut}, {"src/checkout.ts (lines 1\u2013400) \u00B7 3 lines"}},
        {"two snippets: both labelled", {part("x"), part("y\nz")}, {"a snippet \u00B7 1 line", "a snippet \u00B7 2 lines"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto sheet = RoomLook::sheet(row.parts, engine);
        ASSERT_EQ(sheet.blocks.size(), row.labels.size());
        for (size_t i = 0; i < row.labels.size(); ++i) EXPECT_EQ(sheet.blocks[i].label, row.labels[i]);
    }
    EXPECT_EQ(RoomLook::sheet({cut}, engine).blocks[0].text, "a\nb\nc\n(cut at line 400)");
    EXPECT_EQ(RoomLook::sheet({cut}, engine).headline, "Claude shared checkout.ts (lines 1\u2013400) with Grok");

    SharedPart noted = part("x");
    noted.note = "why";
    EXPECT_EQ(RoomLook::lineNote({noted}), "why");
    EXPECT_EQ(RoomLook::lineNote({noted, part("y")}), std::nullopt) << "only for a group of one";
    EXPECT_EQ(RoomLook::lineTip({noted}), "Show what was shared");
    EXPECT_EQ(RoomLook::lineTip({}), std::nullopt);
}

}  // namespace
}  // namespace tarvish::test
