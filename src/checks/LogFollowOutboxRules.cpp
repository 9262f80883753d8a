// The log-follow rules on the phone outbox: a message sent twice is typed once, the phone's
// message is found in Claude's chat (held, then sent), deleting is too late once it is sent, a
// message that never shows fails once, and all of it survives a restart. The outboxes here are
// the check's own (in memory, then a file in the log folder); the user's is never touched.
#include <glib.h>

#include <cstdio>

#include "checks/LogFollowCheck.hpp"
#include "phone/PhoneOutbox.hpp"

namespace tarvish::LogFollowCheck {

namespace {

constexpr double since1970 = 978307200;                // 2001-01-01 in seconds since 1970
constexpr double fixedNow = 1800000000.0 - since1970;  // 2027-01-15T08:00:00Z, in the outbox's count

// An outbox time as ISO 8601 with milliseconds, as Claude Code's transcript writes them.
std::string iso(double outboxSeconds) {
    const double unix = outboxSeconds + since1970;
    GDateTime* t = g_date_time_new_from_unix_utc(static_cast<gint64>(unix));
    if (!t) return {};
    gchar* text = g_date_time_format(t, "%Y-%m-%dT%H:%M:%S");
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>((unix - static_cast<double>(static_cast<gint64>(unix))) * 1000));
    std::string out = std::string(text) + millis;
    g_free(text);
    g_date_time_unref(t);
    return out;
}

JSONValue userLine(const std::string& id, const std::string& text, std::optional<double> at = std::nullopt, bool queued = false) {
    JSONValue::Object line{{"id", JSONValue(id)}, {"role", JSONValue("user")}, {"text", JSONValue(text)}};
    if (at) line["at"] = JSONValue(iso(*at));
    if (queued) line["queued"] = JSONValue(true);
    return JSONValue(std::move(line));
}

std::optional<std::string> cidOf(const JSONValue& line) { return line.stringAt("cid"); }

}  // namespace

void outboxRules(Harness& h) {
    const auto nothing = [](const PhoneOutbox::Entry&) {};
    PhoneOutbox box(std::nullopt);  // in memory only
    const double now = fixedNow;

    const bool first = box.receive("c1", "s", "", "ship it", now);
    const bool second = box.receive("c1", "s", "", "ship it", now);
    h.check(first && !second, "a phone message is received once (sent again: not typed again)");
    box.typed("c1", now);

    JSONValue::Array held{userLine("old", "ship it", now - 600), userLine("queued-held-9", "ship  it", std::nullopt, true)};
    box.bind(held, "s", "", now);
    h.check(!cidOf(held[0]) && cidOf(held[1]) == std::optional<std::string>("c1") && box.state("c1") == std::optional<std::string>("held"),
            "held by Claude Code: its copy carries the id; an older message with the same words doesn't");

    JSONValue::Array taken{userLine("old", "ship it", now - 600), userLine("u9", "ship it", now + 2)};
    box.bind(taken, "s", "", now);
    h.check(cidOf(taken[1]) == std::optional<std::string>("c1") && box.state("c1") == std::optional<std::string>("sent"),
            "in Claude's chat: sent, Claude's copy carries the id");

    JSONValue::Array later{userLine("u9", "ship it")};
    box.bind(later, "s", "", now);
    h.check(cidOf(later[0]) == std::optional<std::string>("c1"), "and keeps it on every chat after");

    h.check(box.cancel("c1", nothing) == "tooLate", "delete after it's sent: too late");

    box.receive("c2", "s", "", "lost", now);
    box.typed("c2", now);
    const bool quiet = box.failed(now + 10).empty();
    const auto failed = box.failed(now + 31);
    const bool once = box.failed(now + 40).empty();
    h.check(quiet && failed.size() == 1 && failed.front().cid == "c2" && once, "never reached Claude: failed after 30 s, told once");

    h.check(box.cancel("c2", nothing) == "removed", "delete a failed one: removed");

    box.receive("c3", "s", "", "hold me", now);
    box.typed("c3", now);
    JSONValue::Array holding{userLine("queued-held-1", "hold me", std::nullopt, true)};
    box.bind(holding, "s", "", now);
    std::string takenBack;
    const std::string state = box.cancel("c3", [&](const PhoneOutbox::Entry& e) { takenBack = e.text; });
    h.check(state == "removed" && takenBack == "hold me", "delete one Claude Code holds: taken back out, removed");

    // A restart: a new outbox over the same file reads what the last one wrote.
    const std::string file = h.logFolder() + "/outbox.json";
    const double now2 = PhoneOutbox::clock();
    const std::string long4 = "a long message sent from the phone";
    {
        PhoneOutbox before(file);
        before.receive("c4", "old-tab", "/p", long4, now2);
        before.typed("c4", now2);
    }
    PhoneOutbox after(file);
    h.check(!after.receive("c4", "new-tab", "/p", long4, now2), "after a restart: a message the phone sends again isn't typed twice");

    JSONValue::Array newTab{userLine("u10", long4, now2 + 1)};
    after.bind(newTab, "new-tab", "/p", now2);
    h.check(cidOf(newTab[0]) == std::optional<std::string>("c4") && after.state("c4") == std::optional<std::string>("sent"),
            "after a restart: the new tab in the same folder still turns it sent");

    const std::string long5 = "this one reached Claude before the update";
    after.receive("c5", "t", "/p", long5, now2);
    JSONValue::Array updateChat{userLine("u11", long5, now2 - 300)};
    after.receive("c6", "t", "/p", "yes", now2);
    const bool already = after.alreadyIn(updateChat, "c5", now2);
    const bool shortOne = already && !after.alreadyIn({userLine("u12", "yes", now2)}, "c6", now2);
    h.check(already && shortOne,
            "an old phone message already in Claude's chat isn't typed again; a short one (\"yes\") always is");

    after.bind(updateChat, "t", "/p", now2);
    h.check(cidOf(updateChat[0]) == std::optional<std::string>("c5"), "and it turns sent");
}

}  // namespace tarvish::LogFollowCheck
