/*
 * Keeps the phone's messages in a table by cid and mirrors it to a JSON file. Changes are made on
 * a copy of the table and handed to setEntries, which stores and saves it only if it differs. A
 * message enters through receive, gets its time from typed or alreadyIn, and is then tied by bind
 * to a line of the chat, which makes it held or sent. One that stays unseen is handed out by
 * failed, so bind should run on a fresh chat before failed is asked.
 */
#include "phone/PhoneOutbox.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "phone/PhoneText.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

constexpr double since1970 = 978307200;  // seconds from 1970-01-01 to 2001-01-01 UTC

// Takes an entry whole or not at all. Seven fields are required, while "typed" and "bound" may be
// absent but must have the right type when present. One refusal makes load set the whole file
// aside.
std::optional<PhoneOutbox::Entry> decode(const JSONValue& v) {
    if (!v.isObject()) return std::nullopt;
    PhoneOutbox::Entry e;
    auto cid = v.stringAt("cid"), session = v.stringAt("session"), project = v.stringAt("project"),
         text = v.stringAt("text"), state = v.stringAt("state"), told = v.stringAt("told");
    auto at = v.numberAt("at");
    if (!cid || !session || !project || !text || !state || !told || !at) return std::nullopt;
    e.cid = *cid;
    e.session = *session;
    e.project = *project;
    e.text = *text;
    e.state = *state;
    e.told = *told;
    e.at = *at;
    if (auto typed = v["typed"]) {
        if (!typed->number()) return std::nullopt;
        e.typed = typed->number();
    }
    if (auto bound = v["bound"]) {
        if (!bound->string()) return std::nullopt;
        e.bound = bound->string();
    }
    return e;
}

// The two optional fields are written only when set, matching decode, which reads their absence as
// unset.
JSONValue encode(const PhoneOutbox::Entry& e) {
    JSONValue::Object o{{"cid", JSONValue(e.cid)},     {"session", JSONValue(e.session)}, {"project", JSONValue(e.project)},
                        {"text", JSONValue(e.text)},   {"state", JSONValue(e.state)},     {"told", JSONValue(e.told)},
                        {"at", JSONValue(e.at)}};
    if (e.typed) o["typed"] = JSONValue(*e.typed);
    if (e.bound) o["bound"] = JSONValue(*e.bound);
    return JSONValue(std::move(o));
}

bool isUserLine(const JSONValue& m) { return m.stringAt("role") == "user"; }
// A line that has a cid already belongs to an entry and must not be given to another.
bool hasCid(const JSONValue& m) { return m["cid"].has_value(); }
bool flagged(const JSONValue& m, std::string_view key) { return m.boolAt(key).value_or(false); }

}  // namespace

// Made at first use; the file itself is not read until the entries are first asked for.
PhoneOutbox& PhoneOutbox::shared() {
    static PhoneOutbox outbox(Paths::tarvishDir() + "/phone-outbox.json");
    return outbox;
}

PhoneOutbox::PhoneOutbox(std::optional<std::string> file) : file_(std::move(file)) {}

// GLib gives microseconds since 1970, so 978307205000000 becomes 5. Being wall-clock time, it can
// be compared with saved entries and with the times in a chat.
double PhoneOutbox::clock() { return static_cast<double>(g_get_real_time()) / 1e6 - since1970; }

// "2001-01-01T00:00:01.5Z" gives 1.5. No default time zone is passed, so a text without one gives
// nothing, as does one that does not parse.
std::optional<double> PhoneOutbox::time(const std::string& text) {
    GDateTime* t = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (!t) return std::nullopt;
    double seconds = static_cast<double>(g_date_time_to_unix(t)) + g_date_time_get_microsecond(t) / 1e6;
    g_date_time_unref(t);
    return seconds - since1970;
}

void PhoneOutbox::load() {
    if (loaded_ || !file_) return;
    // Set before reading, so the file is tried once and a failure is not repeated at each call.
    loaded_ = true;
    auto read = AtomicFile::read(*file_);
    if (read.state == AtomicFile::ReadState::missing) return;
    if (read.state == AtomicFile::ReadState::unreadable) {
        // Kept as it is: what it holds may still be read once the cause is gone.
        writable_ = false;
        trace("phone: the outbox file cannot be read; changes stay in memory");
        return;
    }
    // Filled apart from table_, so a bad entry halfway through does not leave half a table in use.
    Table table;
    auto parsed = JSONValue::parse(read.bytes);
    bool ok = parsed && parsed->isObject();
    if (ok)
        for (const auto& [cid, value] : *parsed->objectItems()) {
            auto entry = decode(value);
            if (!entry) {
                ok = false;
                break;
            }
            table[cid] = std::move(*entry);
        }
    if (!ok) {
        // Moved aside, never overwritten: the next change starts a new file.
        const std::string aside = *file_ + ".bad-" + std::to_string(static_cast<long long>(g_get_real_time() / 1000000));
        // If the rename fails the old file is still in place, so saving is turned off to keep it
        // from being overwritten.
        if (std::rename(file_->c_str(), aside.c_str()) != 0) writable_ = false;
        trace("phone: the outbox file did not parse; moved aside");
        return;
    }
    table_ = std::move(table);
}

// Writes the whole table each time. The result of the write is not used: after a failure the
// change stays in memory and goes out with the next save.
void PhoneOutbox::save() {
    if (!file_ || !writable_) return;
    JSONValue::Object all;
    for (const auto& [cid, e] : table_) all[cid] = encode(e);
    (void)AtomicFile::write(*file_, JSONValue(std::move(all)).json(), 0600);
}

// The reference shows the live table and changes with the next setEntries, so methods that edit
// take a copy first.
const PhoneOutbox::Table& PhoneOutbox::entries() {
    load();
    return table_;
}

void PhoneOutbox::setEntries(Table table) {
    // The file has to be read before the table is replaced, or the comparison would be made
    // against an empty table and the save could wipe entries never seen.
    load();
    if (table == table_) return;
    table_ = std::move(table);
    if (file_) loaded_ = true;
    save();
}

bool PhoneOutbox::receive(const std::string& cid, const std::string& session, const std::string& project,
                          const std::string& text, double now) {
    Table t = entries();
    // An entry exactly 21600 seconds old is dropped too. As this comes before the lookup, a cid
    // sent again after that time counts as new.
    std::erase_if(t, [now](const auto& kv) { return !(now - kv.second.at < keepFor); });
    if (t.count(cid)) {
        // The dropped entries are saved even though the message itself is a repeat.
        setEntries(std::move(t));
        return false;
    }
    Entry e;
    e.cid = cid;
    e.session = session;
    e.project = project;
    e.text = text;
    e.at = now;
    t[cid] = std::move(e);
    setEntries(std::move(t));
    return true;
}

void PhoneOutbox::typed(const std::string& cid, double now) {
    Table t = entries();
    auto it = t.find(cid);
    if (it == t.end()) return;
    it->second.typed = now;
    setEntries(std::move(t));
}

std::optional<std::string> PhoneOutbox::state(const std::string& cid) {
    const auto& t = entries();
    auto it = t.find(cid);
    if (it == t.end()) return std::nullopt;
    return it->second.state;
}

// The ids of the chat lines already tied to an entry, so that one line does not stand for two
// messages.
std::set<std::string> PhoneOutbox::taken() {
    std::set<std::string> ids;
    for (const auto& [cid, e] : entries())
        if (e.bound) ids.insert(*e.bound);
    return ids;
}

bool PhoneOutbox::alreadyIn(const JSONValue::Array& messages, const std::string& cid, double now) {
    Table t = entries();
    auto it = t.find(cid);
    if (it == t.end() || it->second.typed) return false;
    const std::string want = PhoneText::norm(it->second.text);
    // A short text such as "yes" may well have been said before, so an equal line would prove
    // nothing.
    if (PhoneText::characters(want) < alreadyMinimum) return false;
    const auto ids = taken();
    // Goes from the newest line back, so the latest match gives the time.
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
        auto id = m->stringAt("id");
        if (!isUserLine(*m) || hasCid(*m) || !id || ids.count(*id)) continue;
        if (PhoneText::norm(m->stringOr("text")) != want) continue;
        auto at = time(m->stringOr("at"));
        // A line without a readable time, or 48 hours old or older, does not count.
        if (!at || !(now - *at < alreadyWithin)) continue;
        // The line's own time becomes the typed time, which lets bind tie this same line later.
        // The entry is still "received" here, so failed counts its 30 seconds from that older time
        // until bind has run.
        it->second.typed = *at;
        setEntries(std::move(t));
        return true;
    }
    return false;
}

namespace {

// An entry typed into this session or project folder that a chat line may carry.
bool bindable(const PhoneOutbox::Entry& e, const std::string& session, const std::string& project) {
    // The project folder also matches, so a chat in another tab of that folder can carry the
    // entry; an empty project is ruled out because it would match every entry without one. Failed
    // entries stay in, so a line that shows up late still makes them sent.
    return (e.session == session || (!project.empty() && e.project == project)) && e.typed && e.state != "removed";
}

}  // namespace

bool PhoneOutbox::binds(const std::string& session, const std::string& project) {
    const auto& t = entries();
    return std::any_of(t.begin(), t.end(), [&](const auto& entry) { return bindable(entry.second, session, project); });
}

// Works in two passes: lines tied earlier get their cid again, then entries not yet tied look for
// a line with the same normalised text.
void PhoneOutbox::bind(JSONValue::Array& messages, const std::string& session, const std::string& project, double) {
    if (!binds(session, project)) return;
    Table t = entries();
    // These point into the copy `t`, so no entry may be added to or erased from it before it is
    // handed over at the end.
    std::vector<Entry*> candidates;
    for (auto& [cid, e] : t)
        if (bindable(e, session, project)) candidates.push_back(&e);
    if (candidates.empty()) return;
    // The oldest typed goes first, so two messages with the same text take their lines in the
    // order they were typed.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Entry* a, const Entry* b) { return *a->typed < *b->typed; });
    std::set<std::string> ids;
    // Taken from the whole table and not just the candidates, since a line may be tied to an entry
    // of another session.
    for (const auto& [cid, e] : t)
        if (e.bound) ids.insert(*e.bound);

    for (auto& m : messages) {
        auto id = m.stringAt("id");
        if (!id) continue;
        for (const Entry* c : candidates)
            if (c->bound == *id) {
                m = m.with("cid", JSONValue(c->cid));
                break;
            }
    }
    for (Entry* c : candidates) {
        if (c->bound) continue;
        const std::string want = PhoneText::norm(c->text);
        // A message typed at 100 accepts lines from 97 on, which allows for small differences
        // between the clocks. A line without a readable time is not ruled out.
        const double earliest = *c->typed - bindSlack;
        for (auto& m : messages) {
            auto id = m.stringAt("id");
            if (!isUserLine(m) || hasCid(m) || !id || ids.count(*id)) continue;
            if (PhoneText::norm(m.stringOr("text")) != want) continue;
            if (auto at = time(m.stringOr("at")); at && *at < earliest) continue;
            m = m.with("cid", JSONValue(c->cid));
            // A queued or kept line leaves `bound` unset, so the next bind looks again and can
            // turn "held" into "sent".
            if (flagged(m, "queued") || flagged(m, "kept")) {
                c->state = "held";
            } else {
                c->bound = *id;
                c->state = "sent";
                ids.insert(*id);
            }
            break;
        }
    }
    setEntries(std::move(t));
}

std::vector<PhoneOutbox::Entry> PhoneOutbox::failed(double now) {
    Table t = entries();
    std::vector<Entry> out;
    // Only "received" entries can fail; a held one is known to be waiting. Typed at 100, an entry
    // is not yet failed at 130 but is at 131, and `told` keeps it from being handed out twice.
    for (auto& [cid, e] : t)
        if (e.state == "received" && e.typed && now - *e.typed > failAfter && e.told != "failed") {
            e.state = "failed";
            e.told = "failed";
            out.push_back(e);
        }
    if (!out.empty()) setEntries(std::move(t));
    return out;
}

// A cid not in the table counts as removed. A message already sent, or typed and not yet seen in
// the chat, is too late to stop; a failed one can be removed although it was typed.
std::string PhoneOutbox::cancel(const std::string& cid, const std::function<void(const Entry&)>& takeBack) {
    Table t = entries();
    auto it = t.find(cid);
    if (it == t.end()) return "removed";
    Entry& e = it->second;
    if (e.state == "sent") return "tooLate";
    if (e.state == "held") {
        if (takeBack) takeBack(e);
    } else if (e.state != "failed" && e.typed) {
        return "tooLate";
    }
    // The entry is kept and only marked, so receive still knows the cid and refuses it if the
    // phone sends it again.
    e.state = "removed";
    setEntries(std::move(t));
    return "removed";
}

// Forgets the entry, so that receive takes the same cid as new and the message can be typed again.
void PhoneOutbox::retry(const std::string& cid) {
    Table t = entries();
    if (t.erase(cid)) setEntries(std::move(t));
}

std::set<std::string> PhoneOutbox::projectsWaiting() {
    std::set<std::string> out;
    for (const auto& [cid, e] : entries())
        if (!e.project.empty() && (e.state == "received" || e.state == "held" || e.state == "failed")) out.insert(e.project);
    return out;
}

std::set<std::string> PhoneOutbox::sessionsWaiting() {
    std::set<std::string> out;
    for (const auto& [cid, e] : entries())
        if (e.state == "received" || e.state == "held") out.insert(e.session);
    return out;
}

}  // namespace tarvish
