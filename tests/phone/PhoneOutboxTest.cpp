/*
 * Drives PhoneOutbox with hand-made times and chat lines, so that no real clock or phone is
 * needed. A message enters through receive under its cid, typed starts its clock, and bind then
 * matches it by text to a chat line, writes the cid into that line and moves the entry to sent or
 * held. An entry that no line turns up for is handed out by failed, and cancel answers by the
 * state the entry has reached. The first two tests give the outbox a file, to check what survives
 * a restart and what happens to malformed content; the others run without one.
 */
#include "phone/PhoneOutbox.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../TestSupport.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

constexpr double t0 = 800000000;  // a time in 2026, seconds since 2001

// An ISO 8601 time `seconds` after t0.
std::string iso(double seconds) {
    // t0 counts from the start of 2001 and GLib from 1970, so the 978307200 seconds between the
    // two are added: 800000000 becomes 1778307200.
    GDateTime* t = g_date_time_new_from_unix_utc(static_cast<gint64>(t0 + 978307200));
    // The offset may carry a fraction, such as the 6.5 of a row below. GLib returns a new object
    // instead of changing t, so both are released.
    GDateTime* u = g_date_time_add_seconds(t, seconds);
    gchar* text = g_date_time_format_iso8601(u);
    std::string out = text;
    g_free(text);
    g_date_time_unref(u);
    g_date_time_unref(t);
    return out;
}

// A line of the user's own. Without a time the at field is left out altogether, and the two
// readers differ on that: bind accepts such a line, alreadyIn does not.
JSONValue line(const std::string& id, const std::string& text, std::optional<double> at, bool queued = false) {
    JSONValue::Object o{{"id", JSONValue(id)}, {"role", JSONValue("user")}, {"text", JSONValue(text)}};
    if (at) o["at"] = JSONValue(iso(*at));
    if (queued) o["queued"] = JSONValue(true);
    return JSONValue(std::move(o));
}

}  // namespace

TEST(PhoneOutbox, ReceiveTypedFailedAndRestart) {
    TempDir dir;
    const std::string file = dir / "phone-outbox.json";
    {
        PhoneOutbox box(file);
        EXPECT_TRUE(box.receive("c1", "s1", "/p", "hello there", t0));
        // receive answers false for a cid it already holds, which lets a caller tell a repeat from
        // a new message.
        EXPECT_FALSE(box.receive("c1", "s1", "/p", "hello there", t0 + 1));
        box.typed("c1", t0 + 2);
        // Typing reported for a cid that was never received adds no entry.
        box.typed("unknown", t0 + 2);
        EXPECT_EQ(box.entries().size(), 1u);
        EXPECT_TRUE(box.failed(t0 + 32).empty());  // exactly 30 s: not yet
        // The 30 s run from typed at t0 + 2, not from receive at t0, so t0 + 33 is 31 s and past
        // the limit.
        auto failed = box.failed(t0 + 33);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].state, "failed");
        EXPECT_TRUE(box.failed(t0 + 60).empty());  // handed out once
        // A failed entry still counts as waiting, and a late line can still bind it. This one came
        // with a folder, so it is listed by project and not by session.
        EXPECT_EQ(box.projectsWaiting(), std::set<std::string>{"/p"});
        EXPECT_TRUE(box.sessionsWaiting().empty());
    }
    // The file holds the text of messages, so its owner alone may read or write it.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        // After a restart the same cid is known; a late line still turns it sent.
        PhoneOutbox box(file);
        EXPECT_EQ(box.state("c1"), "failed");
        EXPECT_FALSE(box.receive("c1", "s1", "/p", "hello there", t0 + 100));
        // The line has two spaces and a line end where the message has one space: the match
        // ignores such differences in white space.
        JSONValue::Array chat{line("u1", "hello  there\n", t0 + 50)};
        box.bind(chat, "s1", "/p", t0 + 100);
        EXPECT_EQ(box.state("c1"), "sent");
        // told keeps the state that was handed out before the restart, so it differs from state
        // once the late line arrives.
        EXPECT_EQ(box.entries().at("c1").told, "failed");
        EXPECT_EQ(chat[0].stringOr("cid"), "c1");
        // retry drops the entry altogether, so its state is empty and not back at received.
        box.retry("c1");
        EXPECT_FALSE(box.state("c1"));
        // Six hours on, old entries go at the next receive.
        EXPECT_TRUE(box.receive("c2", "s1", "", "x", t0));
        // An age of exactly keepFor is enough to go: c2 dates from t0 and c3 arrives at t0 +
        // keepFor.
        EXPECT_TRUE(box.receive("c3", "s1", "", "y", t0 + PhoneOutbox::keepFor));
        EXPECT_FALSE(box.state("c2"));
    }
}

TEST(PhoneOutbox, MalformedFileMovedAside) {
    TempDir dir;
    const std::string file = dir / "phone-outbox.json";
    // Text that is not JSON, an entry short of its fields, and an array where an object keyed by
    // cid belongs: the constructor sets each file aside whole.
    for (const char* bytes : {"not json", R"({"c1":{"cid":"c1"}})", R"(["c1"])"}) {
        SCOPED_TRACE(bytes);
        writeFile(file, bytes);
        PhoneOutbox box(file);
        EXPECT_TRUE(box.entries().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
        int aside = 0;
        // The end of the new name is not fixed, so the file is looked for by its prefix. It is
        // removed once counted, or the next row would find two.
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            if (f.path().filename().string().rfind("phone-outbox.json.bad-", 0) == 0) {
                ++aside;
                EXPECT_EQ(readFile(f.path().string()), bytes);
                std::filesystem::remove(f.path());
            }
        EXPECT_EQ(aside, 1);
        // The outbox must still work after the move: the next receive writes a new file under the
        // old name.
        box.receive("c1", "s", "", "t", t0);
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
    }
}

// A line binds when its text matches and its time is at most 3 s before the typing: for a message
// typed at 10, a line at 7 binds and one at 6.5 does not. Equal texts pair up in order, so a takes
// l1 and b takes l2.
TEST(PhoneOutbox, BindRules) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, double>> typed;  // cid, typed offset (all text "ship it")
        JSONValue::Array chat;
        std::map<std::string, std::string> state;  // cid → state after bind
        std::map<std::string, std::string> cidOf;  // line id → cid written
    } rows[] = {
        {"two entries, two lines, in order", {{"a", 0}, {"b", 10}},
         {line("l1", "ship it", 1), line("l2", "ship it", 11)}, {{"a", "sent"}, {"b", "sent"}}, {{"l1", "a"}, {"l2", "b"}}},
        {"exactly 3 s before binds", {{"a", 10}}, {line("l1", "ship it", 7)}, {{"a", "sent"}}, {{"l1", "a"}}},
        {"3.5 s before does not", {{"a", 10}}, {line("l1", "ship it", 6.5)}, {{"a", "received"}}, {}},
        {"no time binds", {{"a", 10}}, {line("l1", "ship it", std::nullopt)}, {{"a", "sent"}}, {{"l1", "a"}}},
        {"queued: held", {{"a", 0}}, {line("l1", "ship it", 1, true)}, {{"a", "held"}}, {{"l1", "a"}}},
        {"letter case differs", {{"a", 0}}, {line("l1", "Ship it", 1)}, {{"a", "received"}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PhoneOutbox box(std::nullopt);
        for (const auto& [cid, at] : row.typed) {
            box.receive(cid, "s1", "/p", "ship it", t0);
            box.typed(cid, t0 + at);
        }
        // bind writes cids into the chat it is given, so each row works on a copy.
        JSONValue::Array chat = row.chat;
        box.bind(chat, "s1", "/p", t0 + 20);
        for (const auto& [cid, state] : row.state) EXPECT_EQ(box.state(cid), state) << cid;
        for (const auto& m : chat) {
            auto want = row.cidOf.find(m.stringOr("id"));
            // A line absent from cidOf must come out with no cid, so a wrong binding fails here as
            // well as a missing one.
            EXPECT_EQ(m.stringOr("cid"), want == row.cidOf.end() ? "" : want->second) << m.stringOr("id");
        }
    }
    // Held run after run, then sent once Claude Code has taken the line in.
    PhoneOutbox box(std::nullopt);
    box.receive("a", "s1", "/p", "ship it", t0);
    box.typed("a", t0);
    // Binding the same queued line again leaves the entry held. No folder is given here, so the
    // session is what finds it.
    for (int run = 0; run < 2; ++run) {
        JSONValue::Array chat{line("l1", "ship it", 1, true)};
        box.bind(chat, "s1", "", t0);
        EXPECT_EQ(box.state("a"), "held");
    }
    JSONValue::Array chat{line("l2", "ship it", 2)};
    box.bind(chat, "other-session", "/p", t0);  // found through its project folder
    EXPECT_EQ(box.state("a"), "sent");
    // The queued line l1 is gone and the text now stands in l2, so the binding has to move to the
    // new id.
    EXPECT_EQ(box.entries().at("a").bound, "l2");
}

// Once typed, a message can be cancelled only while it is held or after it has failed. The
// callback runs for the held one alone, whose text is still queued and has to be taken back.
TEST(PhoneOutbox, CancelAndAlreadyIn) {
    struct Row {
        const char* name;
        std::function<void(PhoneOutbox&)> setUp;
        std::string result;
        int takeBacks;
    } rows[] = {
        {"unknown cid", [](PhoneOutbox&) {}, "removed", 0},
        {"received, not typed", [](PhoneOutbox& b) { b.receive("c", "s", "", "t", t0); }, "removed", 0},
        {"received, typed",
         [](PhoneOutbox& b) {
             b.receive("c", "s", "", "t", t0);
             b.typed("c", t0);
         },
         "tooLate", 0},
        {"held",
         [](PhoneOutbox& b) {
             b.receive("c", "s", "", "t", t0);
             b.typed("c", t0);
             JSONValue::Array chat{line("l", "t", 0, true)};
             b.bind(chat, "s", "", t0);
         },
         "removed", 1},
        {"sent",
         [](PhoneOutbox& b) {
             b.receive("c", "s", "", "t", t0);
             b.typed("c", t0);
             JSONValue::Array chat{line("l", "t", 0)};
             b.bind(chat, "s", "", t0);
         },
         "tooLate", 0},
        {"failed",
         [](PhoneOutbox& b) {
             b.receive("c", "s", "", "t", t0);
             b.typed("c", t0);
             // At 31 s after the typing this call itself moves the entry to failed; the list it
             // returns is not needed.
             b.failed(t0 + 31);
         },
         "removed", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PhoneOutbox box(std::nullopt);
        row.setUp(box);
        int takeBacks = 0;
        EXPECT_EQ(box.cancel("c", [&](const PhoneOutbox::Entry&) { ++takeBacks; }), row.result);
        EXPECT_EQ(takeBacks, row.takeBacks);
        if (std::string(row.name) == "unknown cid") EXPECT_TRUE(box.entries().empty());
    }

    const std::string nineteen = "nineteen characters", twenty = "twenty characters ok";
    // The lengths are pinned because 20 characters is the least that alreadyIn looks for. The line
    // of 19 is only an hour old, so its length alone keeps it from being found.
    ASSERT_EQ(nineteen.size(), 19u);
    ASSERT_EQ(twenty.size(), 20u);
    struct Already {
        const char* name;
        std::string text;
        JSONValue::Array chat;
        bool found;
        std::optional<double> typed;
    } already[] = {
        {"19 characters", nineteen, {line("l", nineteen, -3600)}, false, std::nullopt},
        {"47 hours old", twenty, {line("l", twenty, -47 * 3600)}, true, t0 - 47 * 3600},
        {"49 hours old", twenty, {line("l", twenty, -49 * 3600)}, false, std::nullopt},
        {"the later of two", twenty, {line("l1", twenty, -20), line("l2", twenty, -10)}, true, t0 - 10},
        {"no time", twenty, {line("l", twenty, std::nullopt)}, false, std::nullopt},
    };
    for (const auto& row : already) {
        SCOPED_TRACE(row.name);
        PhoneOutbox box(std::nullopt);
        box.receive("c", "s", "", row.text, t0);
        EXPECT_EQ(box.alreadyIn(row.chat, "c", t0), row.found);
        // A found line gives the entry its own time as typed: the later of -20 and -10 gives t0 -
        // 10. The times are whole seconds, so they come back from their ISO text exactly equal.
        // When nothing is found, typed stays unset.
        EXPECT_EQ(box.entries().at("c").typed, row.typed);
    }
}
