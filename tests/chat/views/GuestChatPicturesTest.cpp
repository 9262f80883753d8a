// The guest chat pictures of --render-hover: the chat each shows (their pixels are checked with
// the other hover pictures, through the mode, in tests/hover/views/HoverViewsTest.cpp).
#include "chat/views/GuestChatPictures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tarvish;

TEST(GuestChatPictures, PlaceTheirAnswersAndEvents) {
    // The guests' answers and the room's events stand where the chat view puts them.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"bubble", {"u1", "w1", "q1", "c1", "a1", "u2", "asked-g", "u3", "asked-k"}},
        {"room", {"u1", "w1", "c1", "asked-r1", "asked-r2"}},
        {"trio", {"u1", "w1", "c1", "asked-t1", "asked-t2", "asked-t3"}},
        {"welcome", {"u1", "w1", "c1", "room-e1", "asked-w1"}},
        {"writing", {"u1", "c1", "u2"}},
        {"headout", {"u1", "w1", "c1", "asked-h1", "asked-h2"}},
    };
    ASSERT_EQ(GuestChatPictures::names().size(), cases.size());
    for (const auto& name : GuestChatPictures::names()) {
        std::vector<std::string> ids;
        for (const auto& item : GuestChatPictures::items(name)) ids.push_back(item.id);
        EXPECT_EQ(ids, cases.at(name)) << name;
    }
}
