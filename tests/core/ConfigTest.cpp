// config.json through the shipped core script: every key survives, a file that cannot be read
// back is kept, and a failed serialiser never empties the file; the Settings store over it writes
// what is set and reads it back.
#include "core/Config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;

namespace {

// Reading the script from the source tree through TARVISH_SOURCE_DIR means these tests run the
// real parser and serialiser, so a change to that script can change their outcome.
std::string shippedScript() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

// Copies are recognised by the prefix config.json.bad-, so config.json itself is not counted. A
// directory listing has no fixed order, which is why a caller checks that there is exactly one
// copy before it reads kept[0].
std::vector<std::string> keptCopies(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        auto name = e.path().filename().string();
        if (name.rfind("config.json.bad-", 0) == 0) out.push_back(e.path().string());
    }
    return out;
}

}  // namespace

// The sample mixes keys that have a reader with zUnknown, which is only carried along. A reader
// may skip a value it cannot use, but the document must still hold it, or the next save would drop
// it from the user's file.
TEST(Config, RoundTripKeepsEveryKeyKnownOrNot) {
    test::TempDir dir;
    std::string path = dir / "config.json";
    test::writeFile(path, R"({"tools":["git",3,"npm"],"firstRunDone":true,"zUnknown":{"nested":[1,"two",null]},)"
                          R"("presetOverrides":{"git":{"hidden":["push"]}},"docApp":"default"})");
    CoreEngine engine(shippedScript());
    JSONValue config = Config::load(engine, path);
    // Only this reader skips the 3 in the array; the whole-document comparisons below still
    // require it in the file.
    EXPECT_EQ(Config::tools(config), (std::vector<std::string>{"git", "npm"}));
    EXPECT_TRUE(Config::firstRunDone(config));
    EXPECT_EQ(Config::docApp(config), "default");

    ASSERT_TRUE(Config::save(engine, path, config));
    auto written = JSONValue::parse(test::readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, config);
    EXPECT_EQ(Config::load(engine, path), config);
    // Masking with perms::all leaves just the permission bits, which must equal 0600 exactly: one
    // extra group or other bit fails the check.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(keptCopies(dir).empty());
}

TEST(Config, UnreadableFileSurvivesAsAKeptCopy) {
    test::TempDir dir;
    std::string path = dir / "config.json";
    const std::string broken = "{\"tools\": [\"git\",,] // edited by hand\n";
    test::writeFile(path, broken);
    CoreEngine engine(shippedScript());
    JSONValue config = Config::load(engine, path);
    EXPECT_EQ(config, JSONValue(JSONValue::Object{})) << "starts from defaults";
    EXPECT_EQ(test::readFile(path), broken) << "loading alone changes nothing";

    // The copy is due at the first save, not at load: afterwards the old bytes sit under the kept
    // name and the new document under config.json.
    ASSERT_TRUE(Config::save(engine, path, config.with("firstRunDone", true)));
    auto kept = keptCopies(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), broken);
    EXPECT_TRUE(Config::firstRunDone(*JSONValue::parse(test::readFile(path))));

    // The next save writes over a readable file: no second copy.
    ASSERT_TRUE(Config::save(engine, path, config));
    EXPECT_EQ(keptCopies(dir).size(), 1u);
}

TEST(Config, FailedSerialiserNeverEmptiesTheFile) {
    struct Row {
        const char* name;
        const char* script;
    };
    // Three ways to end up without serialised text: an empty string, an exception, and a script
    // that defines no Tarvish object. In each, save must answer false and leave the old file in
    // place.
    const Row rows[] = {
        {"empty answer", "globalThis.Tarvish = { parseConfig: () => '{}', serializeConfig: () => '' };"},
        {"throws", "globalThis.Tarvish = { parseConfig: () => '{}', serializeConfig() { throw new Error('x'); } };"},
        {"no script", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        std::string path = dir / "config.json";
        test::writeFile(dir / "core.js", row.script);
        test::writeFile(path, R"({"firstRunDone":true})");
        testing::internal::CaptureStderr();
        CoreEngine engine(dir / "core.js");
        // The document to save says false while the file says true, so even a well-formed write
        // would show in the comparison below.
        EXPECT_FALSE(Config::save(engine, path, JSONValue::object({{"firstRunDone", false}})));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::readFile(path), R"({"firstRunDone":true})");
    }
}

TEST(Config, ReadersDefaults) {
    struct Row {
        const char* name;
        const char* json;
        bool shareUsage;
        bool launchClaude;
        const char* channel;
        const char* docApp;
    };
    // A reader accepts only its own type: the text "yes" and the number 1 both read as false, and
    // a channel of 3 gives "stable". The array row shows that a document that is not an object
    // reads like an empty one.
    const Row rows[] = {
        {"empty: usage events stay off until turned on", "{}", false, false, "stable", "text editor"},
        {"explicit values", R"({"shareUsage":true,"launchClaude":true,"catalogChannel":"beta","docApp":"gedit"})", true, true,
         "beta", "gedit"},
        {"wrong types read as absent", R"({"shareUsage":"yes","launchClaude":1,"catalogChannel":3,"docApp":null})", false,
         false, "stable", "text editor"},
        {"not an object", "[1]", false, false, "stable", "text editor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue c = *JSONValue::parse(row.json);
        EXPECT_EQ(Config::shareUsage(c), row.shareUsage);
        EXPECT_EQ(Config::launchClaude(c), row.launchClaude);
        EXPECT_EQ(Config::catalogChannel(c), row.channel);
        EXPECT_EQ(Config::docApp(c), row.docApp);
        // No row has a presetOverrides key, so this checks the absent case, which gives an empty
        // object.
        EXPECT_EQ(Config::presetOverrides(c), JSONValue(JSONValue::Object{}));
    }
    EXPECT_EQ(Config::presetOverrides(*JSONValue::parse(R"({"presetOverrides":[1]})")), JSONValue::array({1}))
        << "kept unchanged, of any type";
}

// A key set reaches the file at once and survives a reload; a key put waits for save; a document
// that is not an object takes no key and writes nothing.
TEST(Settings, SetKeysReachTheFileAndComeBack) {
    Paths::ensure();
    // A run that stopped at an ASSERT never reaches the removal at the end, so a leftover file is
    // cleared here too.
    std::filesystem::remove(Paths::config());
    CoreEngine engine(shippedScript());
    Settings settings(engine);
    settings.reload();
    ASSERT_TRUE(settings.config().isObject());

    ASSERT_TRUE(settings.set("shareUsage", true));
    auto written = JSONValue::parse(test::readFile(Paths::config()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->boolAt("shareUsage"), std::optional<bool>(true));

    settings.put("docApp", "default");
    EXPECT_EQ(JSONValue::parse(test::readFile(Paths::config()))->stringAt("docApp"), std::nullopt)
        << "put alone writes nothing";
    ASSERT_TRUE(settings.save());

    // A second store holds none of the first one's memory, so the values it shows after reload
    // must have come from the file.
    Settings again(engine);
    again.reload();
    EXPECT_TRUE(Config::shareUsage(again.config()));
    EXPECT_EQ(Config::docApp(again.config()), "default");

    const std::string before = test::readFile(Paths::config());
    again.replace(JSONValue(JSONValue::Array{}));
    EXPECT_FALSE(again.set("shareUsage", false));
    EXPECT_EQ(test::readFile(Paths::config()), before) << "a document that is not an object writes nothing";
    std::filesystem::remove(Paths::config());
}
