#include "activity/ActivityRecords.hpp"

#include "core/RecordCodec.hpp"

namespace tarvish {

namespace {

template <typename Record>
std::optional<Record> whole(const records::Reader& reader, Record record) {
    if (!reader.ok()) return std::nullopt;
    return record;
}

void writeStep(records::Writer& writer, const std::optional<ActivityStep>& step) {
    if (step) writer.raw("step", step->json());
}

}  // namespace

std::optional<ActivityStep> ActivityStep::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityStep s;
    s.tool = r.text("tool");
    s.input = r.value("input");
    return whole(r, std::move(s));
}

std::string ActivityStep::json() const {
    records::Writer w;
    w.text("tool", tool);
    w.value("input", input);
    return w.finish();
}

std::optional<ActivityHelper> ActivityHelper::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityHelper h;
    h.id = r.text("id");
    h.description = r.text("description");
    h.perMin = r.number("perMin");
    h.total = r.number("total");
    h.spark = r.numberList("spark");
    h.looping = r.boolean("looping");
    h.repeats = r.integer("repeats");
    h.stopped = r.boolean("stopped");
    h.step = r.optionalRecord<ActivityStep>("step");
    return whole(r, std::move(h));
}

std::string ActivityHelper::json() const {
    records::Writer w;
    w.text("id", id);
    w.text("description", description);
    w.number("perMin", perMin);
    w.number("total", total);
    w.numberList("spark", spark);
    w.boolean("looping", looping);
    w.integer("repeats", repeats);
    w.boolean("stopped", stopped);
    writeStep(w, step);
    return w.finish();
}

std::optional<ActivityProc> ActivityProc::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityProc p;
    p.key = r.text("key");
    p.claude = r.text("claude");
    p.command = r.text("command");
    p.shortCommand = r.text("short");
    p.rule = r.text("rule");
    p.cpu = r.number("cpu");
    p.memMB = r.number("memMB");
    p.ageSec = r.number("ageSec");
    p.status = r.text("status");
    p.alive = r.integer("alive");
    p.blocked = r.boolean("blocked");
    return whole(r, std::move(p));
}

std::string ActivityProc::json() const {
    records::Writer w;
    w.text("key", key);
    w.text("claude", claude);
    w.text("command", command);
    w.text("short", shortCommand);
    w.text("rule", rule);
    w.number("cpu", cpu);
    w.number("memMB", memMB);
    w.number("ageSec", ageSec);
    w.text("status", status);
    w.integer("alive", alive);
    w.boolean("blocked", blocked);
    return w.finish();
}

std::optional<ActivityClaude> ActivityClaude::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityClaude c;
    c.id = r.text("id");
    c.name = r.text("name");
    c.active = r.boolean("active");
    c.working = r.optionalBoolean("working").value_or(false);
    c.step = r.optionalRecord<ActivityStep>("step");
    c.perMin = r.number("perMin");
    c.total = r.number("total");
    c.spark = r.numberList("spark");
    c.runaway = r.boolean("runaway");
    c.helpers = r.recordList<ActivityHelper>("helpers");
    c.procs = r.recordList<ActivityProc>("procs");
    return whole(r, std::move(c));
}

std::string ActivityClaude::json() const {
    records::Writer w;
    w.text("id", id);
    w.text("name", name);
    w.boolean("active", active);
    if (working) w.boolean("working", working);
    writeStep(w, step);
    w.number("perMin", perMin);
    w.number("total", total);
    w.numberList("spark", spark);
    w.boolean("runaway", runaway);
    w.recordList("helpers", helpers);
    w.recordList("procs", procs);
    return w.finish();
}

std::optional<ActivityCounts> ActivityCounts::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityCounts c;
    c.claudes = r.integer("claudes");
    c.helpers = r.integer("helpers");
    c.left = r.integer("left");
    c.hard = r.integer("hard");
    c.looping = r.integer("looping");
    return whole(r, c);
}

std::string ActivityCounts::json() const {
    records::Writer w;
    w.integer("claudes", claudes);
    w.integer("helpers", helpers);
    w.integer("left", left);
    w.integer("hard", hard);
    w.integer("looping", looping);
    return w.finish();
}

std::optional<ActivitySnapshot> ActivitySnapshot::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivitySnapshot s;
    s.claudes = r.recordList<ActivityClaude>("claudes");
    auto decodedCounts = r.value("counts");
    if (!r.ok()) return std::nullopt;
    auto c = ActivityCounts::decode(decodedCounts);
    if (!c) return std::nullopt;
    s.counts = *c;
    return s;
}

std::optional<ActivitySnapshot> ActivitySnapshot::decodeText(std::string_view text) {
    return records::decodeText<ActivitySnapshot>(text);
}

std::string ActivitySnapshot::json() const {
    records::Writer w;
    w.recordList("claudes", claudes);
    w.raw("counts", counts.json());
    return w.finish();
}

const ActivitySnapshot& ActivitySnapshot::empty() {
    static const ActivitySnapshot none;
    return none;
}

const ActivitySnapshot& ActivitySnapshot::sample() {
    static const ActivitySnapshot picture = [] {
        ActivitySnapshot s;
        ActivityClaude a;
        a.id = "a";
        a.name = "tarvish-site";
        a.active = true;
        a.step = ActivityStep{"Edit", JSONValue::object({{"file_path", "/p/app/page.tsx"}})};
        a.perMin = 18400;
        a.total = 1240000;
        a.spark = {4000, 9000, 6500, 12000, 15000, 11000, 22000, 19000, 14000, 18400};
        a.helpers = {
            ActivityHelper{"h1", "Fix the flaky checkout test", 46000, 310000,
                           {0, 0, 0, 8000, 21000, 38000, 44000, 47000, 45000, 46000}, true, 6, false,
                           ActivityStep{"Bash", JSONValue::object({{"command", "npx vitest run checkout"},
                                                                   {"description", "Run the checkout tests"}})}},
            ActivityHelper{"h2", "Look up the Stripe webhook docs", 3100, 22000,
                           {0, 0, 0, 0, 0, 0, 0, 2000, 4500, 3100}, false, 1, false,
                           ActivityStep{"WebFetch", JSONValue::object()}},
        };
        a.procs = {
            ActivityProc{"1", "a", "npx vitest --watch", "npx vitest --watch", "Bash(npx vitest:*)", 180, 512, 260,
                         "hard", 3, false},
            ActivityProc{"2", "a", "next dev", "next dev", "Bash(next dev:*)", 12, 214, 1420, "running", 2, false},
            ActivityProc{"3", "a", "tsc --watch", "tsc --watch", "Bash(tsc:*)", 0, 0, 900, "stopped", 0, true},
        };
        ActivityClaude b;
        b.id = "b";
        b.name = "billing-api";
        b.total = 486000;
        b.spark = std::vector<double>(10, 0.0);
        b.procs = {ActivityProc{"4", "b", "node server.js", "node server.js", "Bash(node server.js:*)", 2, 88, 3960,
                                "left", 1, false}};
        s.claudes = {std::move(a), std::move(b)};
        s.counts = ActivityCounts{1, 2, 1, 1, 1};
        return s;
    }();
    return picture;
}

std::optional<ActivityAsk> ActivityAsk::decode(const JSONValue& value) {
    records::Reader r(value);
    ActivityAsk a;
    a.key = r.text("key");
    a.claude = r.text("claude");
    a.kind = r.text("kind");
    a.question = r.text("question");
    a.cta = r.text("cta");
    a.other = r.text("other");
    auto keys = r.valueList("keys");
    if (!r.ok()) return std::nullopt;
    for (const auto& k : keys) {
        auto s = k.string();
        if (!s) return std::nullopt;
        a.keys.push_back(std::move(*s));
    }
    return a;
}

std::optional<ActivityAsk> ActivityAsk::decodeText(std::string_view text) {
    return records::decodeText<ActivityAsk>(text);
}

std::string ActivityAsk::json() const {
    records::Writer w;
    w.text("key", key);
    w.text("claude", claude);
    w.text("kind", kind);
    w.text("question", question);
    w.text("cta", cta);
    w.text("other", other);
    JSONValue::Array list(keys.begin(), keys.end());
    w.value("keys", JSONValue(std::move(list)));
    return w.finish();
}

}  // namespace tarvish
