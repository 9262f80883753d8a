// The room check mode as the command line runs it: it passes run after run, it never touches
// the user's chats, and a core script that clears every room on a restart is caught.
#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "../support/HeadlessApp.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {
namespace {

ShellResult checkRoom(const TempDir& home, const std::map<std::string, std::string>& more = {}) {
    return runHeadlessApp(home, {"--check-room"}, 120, more);
}

TEST(RoomCheckMode, PassesTwiceAndLeavesTheUsersChatsAlone) {
    TempDir home;
    const std::string history =
        R"([{"id":"6f1c2f0e-1111-4aaa-8bbb-000000000001","kind":"join","who":"grok","at":"2026-11-24T09:00:00Z"}])";
    writeFile(home / "data/asked/real-chat.roomevents.json", history);
    writeFile(home / "data/asked/real-chat.room.json", R"(["grok"])");
    writeFile(home / "data/asked/real-chat.json", "[]");
    auto first = checkRoom(home);
    auto second = checkRoom(home);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(first.out, second.out) << "each run uses a key of its own";
    EXPECT_NE(first.out.find("ok   a join after the clear works"), std::string::npos) << first.out;
    EXPECT_EQ(readFile(home / "data/asked/real-chat.roomevents.json"), history);
    EXPECT_EQ(readFile(home / "data/asked/real-chat.room.json"), R"(["grok"])");
}

TEST(RoomCheckMode, AScriptThatClearsEveryRoomFails) {
    TempDir home;
    writeFile(home / "repo/resources/tarvish-core.js",
              readFile(TARVISH_SOURCE_DIR "/resources/tarvish-core.js") +
                  "\nglobalThis.Tarvish.clearOnLaunch = function () { return \"1\"; };\n");
    auto run = checkRoom(home, {{"TARVISH_REPO", home / "repo"}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("FAIL a second restart with nobody in: no second line"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarvish::test
