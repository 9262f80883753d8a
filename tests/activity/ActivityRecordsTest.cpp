// The activity snapshot is read from the script's JSON whole or not at all, and written back with
// the same keys; the panel's short texts, colours and sparkline bars follow from numbers alone.
#include <gtest/gtest.h>

#include "activity/ActivityFormat.hpp"
#include "activity/ActivityRecords.hpp"

using namespace tarvish;

namespace {

// Checks that snapshot text decodes completely or yields nothing, that decoded records write back
// to an equal value, and that display texts, colours and bars match fixed tables. The fragments
// nest: proc and helper go into claude(), whose text goes into snapshot() beside counts, and the
// strictness tests swap pieces of the result through replaced(). Raw literals holding a rule use
// the j delimiter, because the closing bracket and quote of Bash(npx vitest:*) would end a plain
// one. The formatting tests need no snapshot.
const std::string proc =
    R"j({"key":"1","claude":"a","command":"npx vitest --watch","short":"vitest","rule":"Bash(npx vitest:*)",)j"
    R"("cpu":180,"memMB":512,"ageSec":260,"status":"hard","alive":3,"blocked":false})";
const std::string helper =
    R"({"id":"h1","description":"Fix it","perMin":46000,"total":310000,"spark":[0,8000,46000],)"
    R"("looping":true,"repeats":6,"stopped":false,"step":{"tool":"Bash","input":{"command":"ls"}}})";
const std::string counts = R"({"claudes":1,"helpers":1,"left":0,"hard":1,"looping":1})";

// The step member carries its own trailing comma, so passing an empty string drops the key and
// still leaves valid JSON.
std::string claude(const std::string& stepMember = R"("step":{"tool":"Edit","input":{"file_path":"/p/x.ts"}},)") {
    return R"({"id":"a","name":"site","active":true,)" + stepMember +
           R"("perMin":18400,"total":1240000,"spark":[1,2.5,18400],"runaway":false,"helpers":[)" + helper +
           R"(],"procs":[)" + proc + "]}";
}

std::string snapshot(const std::string& claudeText = claude()) {
    return R"({"claudes":[)" + claudeText + R"(],"counts":)" + counts + "}";
}

// Only the first match is replaced: "tool":"Bash" lands in the helper because the Claude's own
// step uses Edit. A pattern that no longer occurs fails the check, and replace() then throws
// out_of_range for npos, so a case cannot pass on unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

}  // namespace

TEST(ActivityRecords, ASnapshotDecodesWholeAndWritesBackTheSameValue) {
    auto decoded = ActivitySnapshot::decodeText(snapshot());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->claudes.size(), 1u);
    const auto& c = decoded->claudes[0];
    EXPECT_EQ(c.spark, (std::vector<double>{1, 2.5, 18400}));
    ASSERT_TRUE(c.step);
    EXPECT_EQ(c.step->input.stringAt("file_path"), "/p/x.ts");
    EXPECT_EQ(c.procs.at(0).shortCommand, "vitest");
    EXPECT_EQ(c.helpers.at(0).repeats, 6);
    EXPECT_EQ(decoded->counts.hard, 1);

    auto again = ActivitySnapshot::decodeText(decoded->json());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *decoded);
    auto sample = ActivitySnapshot::decodeText(ActivitySnapshot::sample().json());
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample, ActivitySnapshot::sample());
}

TEST(ActivityRecords, OneBadFieldAnywhereLosesTheWholeSnapshot) {
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    // The value decides, not its spelling: alive fails as 1.5 but passes as 3.0. A step may be
    // absent, yet one that is present without its tool or input loses the snapshot, while input
    // itself may be null or 7. Unknown keys are ignored at the process, helper and counts levels.
    const Case cases[] = {
        {"empty object", "{}", false},
        {"empty text", "", false},
        {"not an object", "[]", false},
        {"alive with a fraction", replaced(snapshot(), R"("alive":3)", R"("alive":1.5)"), false},
        {"blocked as a string", replaced(snapshot(), R"("blocked":false)", R"("blocked":"no")"), false},
        {"bool given as 0", replaced(snapshot(), R"("runaway":false)", R"("runaway":0)"), false},
        {"number given as text", replaced(snapshot(), R"("cpu":180)", R"("cpu":"180")"), false},
        {"number given as bool", replaced(snapshot(), R"("perMin":46000)", R"("perMin":true)"), false},
        {"spark holding a null", replaced(snapshot(), "[0,8000,46000]", "[0,null,46000]"), false},
        {"count with a fraction", replaced(snapshot(), R"("left":0)", R"("left":0.5)"), false},
        {"required key null", replaced(snapshot(), R"("name":"site")", R"("name":null)"), false},
        {"required key missing", replaced(snapshot(), R"j("rule":"Bash(npx vitest:*)",)j", ""), false},
        {"counts missing", R"({"claudes":[]})", false},
        {"step that does not decode", replaced(snapshot(), R"("tool":"Bash",)", ""), false},
        {"step input missing", replaced(snapshot(), R"(,"input":{"command":"ls"})", ""), false},
        {"step input null", replaced(snapshot(), R"({"command":"ls"})", "null"), true},
        {"step input a number", replaced(snapshot(), R"({"command":"ls"})", "7"), true},
        {"unknown keys at every depth",
         replaced(replaced(replaced(snapshot(), R"("alive":3)", R"("alive":3,"x":[1])"), R"("id":"h1")",
                           R"("id":"h1","y":null)"),
                  R"("looping":1})", R"("looping":1,"z":{}})"),
         true},
        {"whole integer as 3.0", replaced(snapshot(), R"("alive":3)", R"("alive":3.0)"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActivitySnapshot::decodeText(c.text).has_value(), c.decodes) << c.what;
    }
}

TEST(ActivityRecords, AnAbsentOrNullStepIsNoStepAndIsLeftOutWhenWritten) {
    for (const std::string& member : {std::string(R"("step":null,)"), std::string()}) {
        auto decoded = ActivitySnapshot::decodeText(snapshot(claude(member)));
        ASSERT_TRUE(decoded) << member;
        EXPECT_FALSE(decoded->claudes[0].step);
        auto written = JSONValue::parse(decoded->claudes[0].json());
        ASSERT_TRUE(written);
        EXPECT_FALSE((*written)["step"]) << decoded->claudes[0].json();
    }
}

TEST(ActivityRecords, EmptyEqualityAndTheSample) {
    auto zero = ActivitySnapshot::decodeText(
        R"({"claudes":[],"counts":{"claudes":0,"helpers":0,"left":0,"hard":0,"looping":0}})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, ActivitySnapshot::empty());

    ActivitySnapshot changed = ActivitySnapshot::sample();
    // The change is a single number in a helper's sparkline, so equality has to compare the nested
    // lists by content.
    changed.claudes[0].helpers[1].spark[4] += 1;
    EXPECT_NE(changed, ActivitySnapshot::sample());
    changed = ActivitySnapshot::sample();
    changed.claudes[0].helpers[0].step->input = JSONValue::object({{"command", "npx vitest"}});
    EXPECT_NE(changed, ActivitySnapshot::sample());

    const auto& sample = ActivitySnapshot::sample();
    ASSERT_EQ(sample.claudes.size(), 2u);
    EXPECT_EQ(sample.claudes[0].spark.back(), sample.claudes[0].perMin);
    EXPECT_EQ(sample.claudes[0].procs.size(), 3u);
    EXPECT_EQ(sample.claudes[1].procs.at(0).status, "left");
    EXPECT_EQ(sample.counts, (ActivityCounts{1, 2, 1, 1, 1}));
}

TEST(ActivityRecords, AnAskDecodesOnlyWithAllItsKeys) {
    const std::string ask =
        R"({"key":"left:a","claude":"a","kind":"left","question":"Stop them?","cta":"Stop","other":"Keep",)"
        R"("keys":["1","4"]})";
    auto decoded = ActivityAsk::decodeText(ask);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->keys, (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(ActivityAsk::decodeText(decoded->json())->question, "Stop them?");
    EXPECT_FALSE(ActivityAsk::decodeText(replaced(ask, R"(["1","4"])", R"(["1",4])")));
    EXPECT_FALSE(ActivityAsk::decodeText(replaced(ask, R"("cta":"Stop",)", "")));
}

TEST(ActivityFormat, ShortTexts) {
    struct Case {
        std::string (*format)(double);
        double value;
        const char* text;
    };
    // The unit is picked before rounding: 999999 is under a million, so it becomes 1000k. 1234
    // keeps one decimal as 1.2k, but 9960 would round to 10.0 and is shown as 10k. Below the first
    // unit the fraction is cut, so 999.9 gives 999. Ages drop the remainder: 7384 s is 2 h, 3 min
    // and 4 s, giving 2h 3m.
    const Case cases[] = {
        {ActivityFormat::tokens, 0, "0"},         {ActivityFormat::tokens, 999.9, "999"},
        {ActivityFormat::tokens, 1000, "1k"},     {ActivityFormat::tokens, 1234, "1.2k"},
        {ActivityFormat::tokens, 9960, "10k"},    {ActivityFormat::tokens, 12345, "12k"},
        {ActivityFormat::tokens, 999999, "1000k"}, {ActivityFormat::tokens, 1500000, "1.5M"},
        {ActivityFormat::tokens, 12345678, "12M"}, {ActivityFormat::age, 0, "0s"},
        {ActivityFormat::age, 59.9, "59s"},       {ActivityFormat::age, 60, "1m"},
        {ActivityFormat::age, 3599, "59m"},       {ActivityFormat::age, 3600, "1h 0m"},
        {ActivityFormat::age, 7384, "2h 3m"},     {ActivityFormat::mem, 1023.9, "1023 MB"},
        {ActivityFormat::mem, 1024, "1.0 GB"},    {ActivityFormat::mem, 1536, "1.5 GB"},
        {ActivityFormat::mem, 0, "0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.format(c.value), c.text) << c.value;
}

TEST(ActivityFormat, StatusColoursAndStepTitles) {
    // The match is case-sensitive with a default: Hard and the empty text get the same colour as
    // running.
    const std::pair<const char*, const char*> colours[] = {
        {"hard", "#E0A36B"}, {"left", "#E5675F"}, {"stopped", "#6A6A6A"}, {"running", "#5B8CFF"},
        {"Hard", "#5B8CFF"}, {"", "#5B8CFF"},
    };
    for (const auto& [status, hex] : colours) EXPECT_EQ(ActivityColor::of(status), hex) << status;

    EXPECT_FALSE(ActivityFormat::step(std::nullopt));
    // For Bash, a description wins over the command; without one, the leading line break is
    // skipped and a single line of the command is kept. A command that is a number, or an input
    // that is no object, counts as empty text, leaving just "Ran ". An unknown tool is shown by
    // its name.
    const std::pair<ActivityStep, const char*> steps[] = {
        {{"Edit", JSONValue::object({{"file_path", "/p/app/page.tsx"}})}, "Edited page.tsx"},
        {{"Bash", JSONValue::object({{"command", "npx vitest run"}, {"description", "Run the tests"}})},
         "Run the tests"},
        {{"Bash", JSONValue::object({{"command", "\nnpm test\nmore"}})}, "Ran npm test"},
        {{"Bash", JSONValue::object({{"command", 5}})}, "Ran "},
        {{"Bash", JSONValue(7)}, "Ran "},
        {{"WebFetch", JSONValue::object()}, "Read a web page"},
        {{"Frobnicate", JSONValue()}, "Used Frobnicate"},
    };
    for (const auto& [step, title] : steps) EXPECT_EQ(ActivityFormat::step(step), title) << step.json();
}

TEST(ActivityFormat, SparklineBars) {
    EXPECT_TRUE(sparkBars({}, 40, 14).empty());

    auto one = sparkBars({5}, 40, 14);
    ASSERT_EQ(one.size(), 1u);
    // A single bar owns the full width of 40, less a gap of 1.5 split between both sides: it
    // starts at 0.75 and is 38.5 wide. Being the largest value, it takes the full height.
    EXPECT_EQ(one[0], (SparkBar{0.75, 38.5, 14, 1.0}));

    // Values below 1 are scaled against 1; zero and negative values still show a thin bar.
    auto small = sparkBars({0.2, 0.5, 0, -3}, 40, 10);
    EXPECT_DOUBLE_EQ(small[0].height, 2);
    EXPECT_DOUBLE_EQ(small[1].height, 5);
    EXPECT_DOUBLE_EQ(small[2].height, 1.5);
    EXPECT_DOUBLE_EQ(small[3].height, 1.5);
    // These two bars are equally high, so their opacity differs by position: the last bar is
    // solid, the earlier one faded.
    EXPECT_EQ(small[2].opacity, 0.55);
    EXPECT_EQ(small[3].opacity, 1.0);

    auto twelve = sparkBars(std::vector<double>(12, 1), 40, 14);
    // Twelve slots are 40 / 12 = 3.33 wide, so each bar is 1.83. The last starts at 36.67 + 0.75 =
    // 37.42 and ends at 39.25, half a gap before the edge.
    EXPECT_NEAR(twelve[0].width, 40.0 / 12 - 1.5, 1e-9);
    EXPECT_NEAR(twelve[11].x + twelve[11].width, 40 - 0.75, 1e-9);
    auto forty = sparkBars(std::vector<double>(40, 1), 40, 14);
    // Forty slots are 1 wide, and 1 - 1.5 would be negative, so the width stops at 1. The bar then
    // fills its slot and the last starts at 39, without the 0.75 margin.
    EXPECT_EQ(forty[0].width, 1);
    EXPECT_EQ(forty[39].x, 39);
}
