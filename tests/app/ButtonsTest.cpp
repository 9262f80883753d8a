// The three button stores: what is written where, what memory holds, and what reaches the
// core script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "CentralHarness.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Saves buttons through the central state and compares three views of the result: the JSON files
// on disk, the lists in memory, and the calls recorded by the stub core script. A tab must be open
// before a single save, because its folder decides where a project button goes; a batch takes no
// tab and lands among the user buttons. The user buttons path is shared by the tests, so it is
// cleared before and after each one. Later tests put pipes, links, folders and broken text where a
// buttons file should be, and check that loading or saving leaves both disk and memory as they
// should be.
class ButtonsTest : public CentralTest {
protected:
    void TearDown() override {
        std::error_code ec;
        // One test leaves a folder with a child at this path, which a plain remove would refuse.
        // The error code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(Paths::userButtons(), ec);
        CentralTest::TearDown();
    }
    // Text that does not parse, or parses to something other than an array, gives an empty list,
    // so tests assert the size before they index.
    std::vector<JSONValue> fileList(const std::string& path) {
        auto v = JSONValue::parse(test::readFile(path));
        return v && v->arrayItems() ? *v->arrayItems() : std::vector<JSONValue>{};
    }
    // Reads the last setButtons call, whose first argument is itself JSON text and has to be
    // parsed again. Earlier pushes are ignored, no push gives an empty list, and a button without
    // a string id shows as "?".
    std::vector<std::string> pushedIds() {
        auto all = calls("setButtons");
        if (all.empty()) return {};
        auto list = JSONValue::parse(*all.back()[1].string());
        std::vector<std::string> ids;
        for (const auto& b : *list->arrayItems()) ids.push_back(b.stringOr("id", "?"));
        return ids;
    }
};

}  // namespace

TEST_F(ButtonsTest, EachScopeLandsInItsStore) {
    ProjectDir dir;
    auto s = open(dir.path());
    const std::regex upperUuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");

    auto user = app->save(JSONValue::object({{"label", "Deploy"}, {"scope", "user"}, {"createdBy", "agent"}}), *s);
    ASSERT_TRUE(user);
    EXPECT_TRUE(std::regex_match(*user, upperUuid)) << *user;
    auto onDisk = fileList(Paths::userButtons());
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].stringAt("id"), *user);
    // Masking with perms::all drops the set-id and sticky bits, so the comparison is for exactly
    // 0600.
    EXPECT_EQ(std::filesystem::status(Paths::userButtons()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto created = calls("usageCustomCreated");
    ASSERT_EQ(created.size(), 1u);
    // Index 0 of a recorded call is its name, so [2] is the second argument. A button created by
    // "agent" is counted as a proposal, while one without createdBy is counted as "user" further
    // down.
    EXPECT_EQ(created[0][2].string(), "proposal");

    // Two odd inputs at once: the numeric id is replaced by a generated one, and the unknown scope
    // falls back to the session.
    auto numbered = app->save(JSONValue::object({{"id", 7}, {"scope", "elsewhere"}}), *s);
    ASSERT_TRUE(numbered);
    EXPECT_TRUE(std::regex_match(*numbered, upperUuid)) << "a number is no id";
    auto kept = app->save(JSONValue::object({{"id", "mine"}}), *s);
    EXPECT_EQ(*kept, "mine");
    EXPECT_EQ(app->buttons().session().size(), 2u) << "missing and unknown scopes stay in the session";
    EXPECT_EQ(fileList(Paths::userButtons()).size(), 1u) << "and are written nowhere";
    // The third count belongs to "mine": Deploy was 0 and the numbered button 1, so each save so
    // far added one call.
    EXPECT_EQ(calls("usageCustomCreated")[2][2].string(), "user");

    // The project member handed in is overruled by the folder of the tab, as the memory check
    // below shows.
    auto project = app->save(JSONValue::object({{"id", "P1"}, {"scope", "project"}, {"project", "/elsewhere"}}), *s);
    ASSERT_TRUE(project);
    auto projectFile = fileList(dir / ".tarvish/buttons.json");
    ASSERT_EQ(projectFile.size(), 1u);
    EXPECT_FALSE(projectFile[0]["project"]) << "project files never hold the project member";
    ASSERT_EQ(app->buttons().project(dir.path()).size(), 1u);
    EXPECT_EQ(app->buttons().project(dir.path())[0].stringAt("project"), dir.path()) << "memory does";
    // The order goes by store, not by time: project, then user, then session. P1 was saved last
    // and still comes first.
    EXPECT_EQ(pushedIds(), (std::vector<std::string>{"P1", *user, *numbered, "mine"}));
}

TEST_F(ButtonsTest, AProjectSaveAddsToWhatTheTabLoaded) {
    ProjectDir dir;
    test::writeFile(dir / ".tarvish/buttons.json", R"([{"id":"Old","scope":"project"}])");
    auto first = open(dir.path());
    ASSERT_EQ(app->buttons().project(dir.path()).size(), 1u);
    EXPECT_EQ(app->buttons().project(dir.path())[0].stringAt("project"), dir.path());

    auto second = open(dir.path());
    // The save goes through the second tab on the same folder. Had it started from an empty list,
    // Old would be gone from the file, since the whole list is written.
    ASSERT_TRUE(app->save(JSONValue::object({{"id", "New"}, {"scope", "project"}}), *second));
    auto onDisk = fileList(dir / ".tarvish/buttons.json");
    ASSERT_EQ(onDisk.size(), 2u);
    for (const auto& b : onDisk) EXPECT_FALSE(b["project"]);
    EXPECT_EQ(pushedIds(), (std::vector<std::string>{"Old", "New"}));
}

TEST_F(ButtonsTest, AFailedWriteLeavesMemoryUnchangedAndReportsIt) {
    ProjectDir dir;
    auto s = open(dir.path());
    ASSERT_TRUE(app->save(JSONValue::object({{"id", "U1"}, {"scope", "user"}}), *s));
    // Forgets the calls made for U1, so the empty call lists below speak for the failed saves
    // alone.
    engine().string("clearCalls");

    // buttons.json cannot be replaced while a folder stands in its place.
    std::filesystem::remove(Paths::userButtons());
    // The child makes the folder non-empty, so removing the path first would fail as well.
    std::filesystem::create_directories(Paths::userButtons() + "/blocker");
    auto user = app->save(JSONValue::object({{"id", "U2"}, {"scope", "user"}}), *s);
    ASSERT_FALSE(user);
    EXPECT_FALSE(user.error().message.empty());
    EXPECT_EQ(user.error().message.back(), '.') << "one sentence: " << user.error().message;
    // The one left is U1; U2 must not enter memory when its write fails.
    EXPECT_EQ(app->buttons().user().size(), 1u);
    Status batch = app->saveBatch({JSONValue::object({{"id", "B1"}})});
    EXPECT_FALSE(batch);
    EXPECT_EQ(app->buttons().user().size(), 1u);
    EXPECT_TRUE(callNames().empty()) << "nothing pushed, nothing counted";

    // A file where the project's .tarvish folder should be.
    test::writeFile(dir / ".tarvish", "not a folder");
    auto project = app->save(JSONValue::object({{"id", "P1"}, {"scope", "project"}}), *s);
    ASSERT_FALSE(project);
    EXPECT_TRUE(app->buttons().project(dir.path()).empty());
    EXPECT_TRUE(callNames().empty());
}

TEST_F(ButtonsTest, ABatchIsSavedAsUserButtons) {
    std::vector<JSONValue> batch = {JSONValue::object({{"id", "B1"}, {"scope", "project"}}), JSONValue::object({{"id", "B2"}})};
    ASSERT_TRUE(app->saveBatch(batch));
    auto onDisk = fileList(Paths::userButtons());
    ASSERT_EQ(onDisk.size(), 2u);
    // B1 came in with the project scope and B2 with none; both are written as user buttons.
    for (const auto& b : onDisk) EXPECT_EQ(b.stringAt("scope"), "user");
    auto created = calls("usageCustomCreated");
    // Two buttons, one call: a batch is counted once as a whole, with its list as JSON text in the
    // first argument.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0][2].string(), "batch");
    EXPECT_EQ(JSONValue::parse(*created[0][1].string())->arrayItems()->at(0).stringAt("scope"), "project")
        << "reported as handed in";
}

TEST_F(ButtonsTest, InstalledActionsArePresetsOfTheEnabledTools) {
    EXPECT_TRUE(app->installedActions().empty());
    app->pushButtons();
    EXPECT_EQ(calls("resolveMoments")[0][2].string(), "[]");

    app->enabledTools.set({"git", "npm"});
    auto installed = app->installedActions();
    // The presets stand at 0 and 2, so each tool brings a second entry after its preset.
    ASSERT_EQ(installed.size(), 4u);
    EXPECT_EQ(installed[0].stringAt("id"), "git.preset");
    EXPECT_EQ(installed[2].stringAt("id"), "npm.preset");
}

// A project folder is the repository's to shape: what stands where its buttons file should be
// is neither read past a cap, nor waited on, nor followed out of the project.
TEST_F(ButtonsTest, HostileProjectFilesLoadAsNoButtonsAtOnce) {
    // Holds a well-formed button list, so following the link would load a button and fail the
    // empty check.
    ProjectDir outside;
    test::writeFile(outside / "buttons.json", R"([{"id":"Outside","scope":"project"}])");
    struct Row {
        const char* name;
        std::function<void(const std::string& file)> make;
    };
    // The oversized row is valid JSON: "[", 2,000,000 spaces, a 12-character object and "]" make
    // 2,000,014 bytes. Its size is therefore the reason it loads as nothing, not its syntax.
    const Row rows[] = {
        {"a FIFO without a writer", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); }},
        {"a link to a file outside", [&](const std::string& f) { std::filesystem::create_symlink(outside / "buttons.json", f); }},
        {"a file over the cap",
         [](const std::string& f) { test::writeFile(f, "[" + std::string(2'000'000, ' ') + R"({"id":"Big"}])"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectDir dir;
        // The row functions create just the last path element, so the folder has to exist first.
        std::filesystem::create_directories(dir / ".tarvish");
        row.make(dir / ".tarvish/buttons.json");
        auto start = std::chrono::steady_clock::now();
        auto s = open(dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a blocking read never ends";
        EXPECT_TRUE(app->buttons().project(dir.path()).empty());
        app->closeSession(*s);
    }
}

TEST_F(ButtonsTest, ALinkedSettingsFolderKeepsProjectSavesInside) {
    ProjectDir dir, outside;
    // The path of the buttons file still reads as inside the project; resolving the link is what
    // reveals that it is not.
    std::filesystem::create_symlink(outside.path(), dir / ".tarvish");
    auto s = open(dir.path());
    auto saved = app->save(JSONValue::object({{"id", "P1"}, {"scope", "project"}}), *s);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Tarvish only saves project buttons inside the project.");
    EXPECT_FALSE(std::filesystem::exists(outside / "buttons.json"));
    EXPECT_TRUE(app->buttons().project(dir.path()).empty());

    // A link to a folder inside the project is the project's own business.
    std::filesystem::remove(dir / ".tarvish");
    dir.make("settings");
    std::filesystem::create_symlink(dir / "settings", dir / ".tarvish");
    // The link was swapped while the tab stayed open, so the destination has to be judged at each
    // save. The single entry found afterwards also shows that the refused P1 did not linger in
    // memory.
    ASSERT_TRUE(app->save(JSONValue::object({{"id", "P2"}, {"scope", "project"}}), *s));
    EXPECT_EQ(fileList(dir / "settings/buttons.json").size(), 1u);
}

// A file that does not read back as buttons loads as none, but its text is never lost: the next
// save keeps it aside as <name>.bad-<time>. A failed serialiser writes nothing at all.
TEST_F(ButtonsTest, AnUnreadableFileIsKeptAsideNotWrittenOver) {
    ProjectDir dir;
    const std::string broken = R"([{"id":"Mine","label":"half a line)";
    test::writeFile(Paths::userButtons(), broken);
    test::writeFile(dir / ".tarvish/buttons.json", broken);
    // The state booted before the broken text was written, so the user file is loaded again by
    // hand; the project file is read when the tab opens.
    app->buttons().loadUser();
    auto s = open(dir.path());
    EXPECT_TRUE(app->buttons().user().empty());
    EXPECT_TRUE(app->buttons().project(dir.path()).empty());

    // Lists the neighbours of a file whose names begin with its own name plus ".bad-"; rfind with
    // position 0 is a starts-with test.
    auto asideOf = [](const std::string& file) {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
            if (e.path().filename().string().rfind(std::filesystem::path(file).filename().string() + ".bad-", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    for (const auto* scope : {"user", "project"}) {
        SCOPED_TRACE(scope);
        const std::string file = std::string(scope) == "user" ? Paths::userButtons() : dir / ".tarvish/buttons.json";
        // The failing save comes first and the flag stays set until cleared. This proves that the
        // old file is moved aside after serialising has succeeded, not before.
        engine().string("failSerializeButtons", {true});
        EXPECT_FALSE(app->save(JSONValue::object({{"id", "N"}, {"scope", scope}}), *s));
        EXPECT_EQ(test::readFile(file), broken) << "a failed serialiser leaves the file as it was";
        EXPECT_TRUE(asideOf(file).empty());
        engine().string("failSerializeButtons", {false});

        ASSERT_TRUE(app->save(JSONValue::object({{"id", "N"}, {"scope", scope}}), *s));
        auto aside = asideOf(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFile(aside[0]), broken);
        EXPECT_EQ(fileList(file).size(), 1u);
        // Setup and teardown clear the buttons file but not its kept copies, so the copy is
        // deleted here.
        std::filesystem::remove(aside[0]);
    }
    // The comma operator sets the flag before saveBatch runs, and the batch's result initialises
    // the status.
    Status batch = (engine().string("failSerializeButtons", {true}), app->saveBatch({JSONValue::object({{"id", "B"}})}));
    EXPECT_FALSE(batch);
    EXPECT_EQ(fileList(Paths::userButtons()).size(), 1u);
    engine().string("failSerializeButtons", {false});
}
