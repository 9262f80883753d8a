#pragma once
// PhoneOutbox follows each message typed on the phone, under the id the phone gave it (its cid),
// until Claude Code's chat shows it as a user line: when it was typed into the terminal, which
// line carries it, whether Claude Code still holds it back, whether it never showed (failed),
// and whether the phone cancelled it. The entries live in "phone-outbox.json" in the data
// folder (0600, written atomically), so a message the phone sends again after a restart is not
// typed twice. Times are seconds since 2001-01-01 UTC. Main thread.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

class PhoneOutbox {
public:
    struct Entry {
        std::string cid, session, project, text;
        double at = 0;
        std::optional<double> typed;
        std::optional<std::string> bound;
        std::string state = "received";  // received, held, sent, failed, removed
        std::string told;                // "failed" once the failure was handed out
        bool operator==(const Entry&) const = default;
    };
    using Table = std::map<std::string, Entry>;

    // The outbox of the data folder.
    static PhoneOutbox& shared();
    // An outbox kept in `file`, or in memory only when none.
    explicit PhoneOutbox(std::optional<std::string> file);

    const Table& entries();
    // Replaces the table and saves it when it differs.
    void setEntries(Table table);

    // Records a new message (entries 6 hours old are dropped first); false when the cid is known.
    bool receive(const std::string& cid, const std::string& session, const std::string& project,
                 const std::string& text, double now);
    void typed(const std::string& cid, double now);
    std::optional<std::string> state(const std::string& cid);
    // A recent user line already shows this message (20 characters or more): it counts as typed then.
    bool alreadyIn(const JSONValue::Array& messages, const std::string& cid, double now);
    // Ties the typed entries of the session or project folder to the user lines that carry
    // them, writing "cid" into those lines.
    void bind(JSONValue::Array& messages, const std::string& session, const std::string& project, double now);
    // Whether bind has anything to tie or mark in a chat of the session or project folder: when
    // not, the chat is used as it is, without a copy of its own.
    bool binds(const std::string& session, const std::string& project);
    // Entries typed more than 30 s ago that no line shows, each handed out once.
    std::vector<Entry> failed(double now);
    // "removed" or "tooLate"; takeBack runs for a message Claude Code still holds.
    std::string cancel(const std::string& cid, const std::function<void(const Entry&)>& takeBack);
    void retry(const std::string& cid);
    std::set<std::string> projectsWaiting();
    std::set<std::string> sessionsWaiting();

    // Now, in seconds since 2001-01-01 UTC; and an ISO 8601 time in the same count.
    static double clock();
    static std::optional<double> time(const std::string& iso8601);

    static constexpr double keepFor = 6 * 3600, failAfter = 30, bindSlack = 3, alreadyWithin = 48 * 3600;
    static constexpr size_t alreadyMinimum = 20;  // characters

private:
    void load();
    void save();
    std::set<std::string> taken();

    std::optional<std::string> file_;
    bool loaded_ = false;
    bool writable_ = true;
    Table table_;
};

}  // namespace tarvish
