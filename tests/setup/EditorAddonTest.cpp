// The editor add-on installer: the decision rules as a table, reading the real packaged add-on,
// and whole launches against stand-in editor command lines that record their arguments and
// install the add-on as the editors do (a tarvish.tarvish-<version> folder), one that fails.
#include "setup/EditorAddon.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::EditorAddon;

namespace {

std::string addon() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-editor.vsix"; }

// The trace log's lines written since `from` bytes.
std::string traceSince(size_t from) {
    std::string all = test::readFile(Paths::logFile());
    return from < all.size() ? all.substr(from) : "";
}
size_t traceSize() {
    std::filesystem::create_directories(std::filesystem::path(Paths::logFile()).parent_path());
    return test::readFile(Paths::logFile()).size(); }

// A stand-in editor command line: records its arguments, one per line, and on
// --install-extension makes <extensions>/tarvish.tarvish-<version>; exits with `status`.
void standIn(const std::string& path, const std::string& log, const std::string& extensions, const std::string& version,
             int status) {
    test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\necho --- >> '" + log + "'\n" +
                              (status == 0 ? "mkdir -p '" + extensions + "/tarvish.tarvish-" + version + "'\n" : "") +
                              "exit " + std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(EditorAddon, Decisions) {
    const Packaged p{"0.1.10", "h2"};
    struct Row {
        const char* name;
        bool present;
        std::vector<std::string> installed;
        std::optional<std::string> stamp;
        Plan expected;
    } rows[] = {
        {"no editor", false, {"0.1.0"}, std::nullopt, Plan::noEditor()},
        {"missing", true, {}, std::nullopt, Plan::install(false, "missing")},
        {"older", true, {"0.1.9"}, std::nullopt, Plan::install(false, "older (0.1.9 < 0.1.10)")},
        {"newest of two is the same: stamp rule", true, {"0.1.9", "0.1.10"}, std::nullopt, Plan::upToDate()},
        {"same, stamp equal", true, {"0.1.10"}, "h2", Plan::upToDate()},
        {"same, stamp differs", true, {"0.1.10"}, "h", Plan::install(true, "changed (same version 0.1.10)")},
        {"the first of equal versions names it", true, {"0.1.10.0", "0.1.10"}, "h", Plan::install(true, "changed (same version 0.1.10.0)")},
        {"newer left alone", true, {"0.2"}, "h", Plan::upToDate()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plan(row.present, row.installed, p, row.stamp), row.expected);
    }
    struct Order {
        const char* a;
        const char* b;
        bool older;
    } orders[] = {{"0.1.9", "0.1.10", true}, {"0.1.10", "0.1.9", false}, {"0.0.9", "0.1.0", true}, {"1.0", "1.0.0", false},
                  {"1.0.0", "1.0", false}, {"1.0.0-beta", "1.0.0", false}, {"0.1", "0.1.1", true}, {"x.2", "0.1", false}};
    for (const auto& o : orders) EXPECT_EQ(older(o.a, o.b), o.older) << o.a << " < " << o.b;
    EXPECT_EQ(Plan::install(false, "missing").describe(), "install(force: false, why: \"missing\")");
    EXPECT_EQ(selfCheck(), std::vector<std::string>{});
}

TEST(EditorAddon, InstalledVersionsAndThePackagedAddon) {
    test::TempDir dir;
    for (const char* name : {"tarvish.tarvish-0.1.9", "tarvish.tarvish-", "other.ext-1.0", "tarvish.tarvish-0.1.10"})
        std::filesystem::create_directories(dir / name);
    auto versions = installedVersions(dir.path());
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (std::vector<std::string>{"0.1.10", "0.1.9"}));
    EXPECT_TRUE(installedVersions(dir / "missing").empty());

    auto packaged = bundled(addon());
    ASSERT_TRUE(packaged) << "the build packs resources/tarvish-editor.vsix";
    EXPECT_EQ(packaged->version, TARVISH_VERSION);
    EXPECT_EQ(packaged->hash, Crypto::sha256Hex(test::readFile(addon())));
    test::writeFile(dir / "broken.vsix", "not a zip");
    EXPECT_FALSE(bundled(dir / "broken.vsix"));
}

TEST(EditorAddon, LaunchesInstallOnceThenStampAndForceARebuild) {
    test::TempDir dir;
    const std::string log = dir / "argv.log";
    Editor code{"VS Code", {dir / "code"}, "code-not-on-path", dir / "vscode-ext"};
    Editor cursor{"Cursor", {dir / "cursor"}, "cursor-not-on-path", dir / "cursor-ext"};
    Defaults defaults(dir / "defaults.json");
    standIn(dir / "code", log, code.extensions, TARVISH_VERSION, 0);
    standIn(dir / "cursor", dir / "cursor.log", cursor.extensions, TARVISH_VERSION, 1);
    const std::string v = TARVISH_VERSION;

    size_t from = traceSize();
    update(addon(), {cursor, code}, defaults);
    std::string traced = traceSince(from);
    EXPECT_NE(traced.find("editor add-on for VS Code: missing → installed"), std::string::npos) << traced;
    EXPECT_NE(traced.find("editor add-on for Cursor: missing → failed 1"), std::string::npos) << traced;
    EXPECT_EQ(test::readFile(log), "--install-extension\n" + addon() + "\n---\n");
    auto packaged = bundled(addon());
    ASSERT_TRUE(packaged);
    EXPECT_EQ(defaults.getString(stampKey(code)), packaged->hash);
    EXPECT_FALSE(defaults.get(stampKey(cursor))) << "a failed install leaves no stamp";

    // The next launch: up to date, nothing run.
    from = traceSize();
    update(addon(), {code}, defaults);
    EXPECT_NE(traceSince(from).find("editor add-on for VS Code: up to date (" + v + "), nothing run"), std::string::npos);
    EXPECT_EQ(test::readFile(log), "--install-extension\n" + addon() + "\n---\n");

    // A rebuild of the same version (another hash): reinstalled with --force.
    defaults.set(stampKey(code), JSONValue("an earlier build"));
    from = traceSize();
    update(addon(), {code}, defaults);
    EXPECT_NE(traceSince(from).find("editor add-on for VS Code: changed (same version " + v + ") → installed"), std::string::npos);
    EXPECT_NE(test::readFile(log).find(addon() + "\n--force\n---\n"), std::string::npos) << test::readFile(log);

    // No editor: left alone; an unreadable add-on: one line, no editor looked at.
    Editor none{"Nothing", {dir / "absent"}, "tarvish-no-such-editor", dir / "x"};
    from = traceSize();
    update(addon(), {none}, defaults);
    EXPECT_NE(traceSince(from).find("editor add-on for Nothing: not installed, left alone"), std::string::npos);
    test::writeFile(dir / "bad.vsix", "x");
    from = traceSize();
    update(dir / "bad.vsix", {code}, defaults);
    EXPECT_EQ(traceSince(from).find("VS Code"), std::string::npos);
    EXPECT_NE(traceSince(from).find("editor add-on: can't read the bundled add-on"), std::string::npos);
}
