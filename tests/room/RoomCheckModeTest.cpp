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

// With an API guest's key saved (as --import-key saves it), a chat whose room emptied still asks
// nobody: a key never brings a guest into a room by itself.
TEST(RoomCheckMode, NobodyIsAskedWithAnAPIGuestsKeySaved) {
    TempDir home;
    // No session bus: the key goes to the store the application keeps without a keyring.
    const std::map<std::string, std::string> noBus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus")}};
    auto saved = Shell::runArgv({TARVISH_BUILD_DIR "/tarvish-app", "--import-key", "grok"}, std::nullopt,
                                std::string("xai-") + std::string(40, 'k') + "\n",
                                {{"HOME", home / "home"}, {"TARVISH_DIR", home / "data"}, {"XDG_CONFIG_HOME", home / "config"},
                                 {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", noBus.at("DBUS_SESSION_BUS_ADDRESS")}},
                                60);
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;
    ASSERT_NE(saved.out.find("saved"), std::string::npos) << saved.out << saved.err;
    auto run = checkRoom(home, noBus);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("ok   round: nobody asked"), std::string::npos) << run.out;
}

// --show-room prints the size of a chat's room history and who is in its room, from the user's
// own files, for a key whatever characters it holds.
TEST(RoomCheckMode, ShowRoomPrintsTheHistoryAndTheRoom) {
    TempDir home;
    const std::string history =
        R"([{"id":"6f1c2f0e-1111-4aaa-8bbb-000000000001","kind":"join","who":"grok","at":"2026-11-24T09:00:00Z"},)"
        R"({"id":"6f1c2f0e-1111-4aaa-8bbb-000000000002","kind":"welcome","who":"gemini","at":"2026-11-24T09:01:00Z"},)"
        R"({"id":"6f1c2f0e-1111-4aaa-8bbb-000000000003","kind":"leave","who":"grok","at":"2026-11-24T09:02:00Z"}])";
    writeFile(home / "data/asked/chat-a_b.roomevents.json", history);
    writeFile(home / "data/asked/chat-a_b.room.json", R"(["gemini"])");
    struct Row {
        const char* key;
        const char* out;
    } rows[] = {
        {"chat-a_b", "events: 3\nroom: [\"gemini\"]\n"},
        {"chat/-a:_b", "events: 3\nroom: [\"gemini\"]\n"},  // the same file: "/" and ":" are dropped
        {"nobody-here", "events: 0\nroom: []\n"},
    };
    for (const auto& row : rows) {
        auto run = runHeadlessApp(home, {"--show-room", row.key}, 60);
        EXPECT_EQ(run.status, 0) << row.key << run.err;
        EXPECT_EQ(run.out, row.out) << row.key << run.err;
    }
    EXPECT_EQ(readFile(home / "data/asked/chat-a_b.roomevents.json"), history) << "only read";
    auto missing = runHeadlessApp(home, {"--show-room"}, 60);
    EXPECT_NE(missing.status, 0) << missing.out;
}

}  // namespace
}  // namespace tarvish::test
