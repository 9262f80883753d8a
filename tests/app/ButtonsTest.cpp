// The three button stores: what is written where, what memory holds, and what reaches the
// core script.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "CentralHarness.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class ButtonsTest : public CentralTest {
protected:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        CentralTest::TearDown();
    }
    std::vector<JSONValue> fileList(const std::string& path) {
        auto v = JSONValue::parse(test::readFile(path));
        return v && v->arrayItems() ? *v->arrayItems() : std::vector<JSONValue>{};
    }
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
    EXPECT_EQ(std::filesystem::status(Paths::userButtons()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto created = calls("usageCustomCreated");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0][2].string(), "proposal");

    auto numbered = app->save(JSONValue::object({{"id", 7}, {"scope", "elsewhere"}}), *s);
    ASSERT_TRUE(numbered);
    EXPECT_TRUE(std::regex_match(*numbered, upperUuid)) << "a number is no id";
    auto kept = app->save(JSONValue::object({{"id", "mine"}}), *s);
    EXPECT_EQ(*kept, "mine");
    EXPECT_EQ(app->sessionButtons.size(), 2u) << "missing and unknown scopes stay in the session";
    EXPECT_EQ(fileList(Paths::userButtons()).size(), 1u) << "and are written nowhere";
    EXPECT_EQ(calls("usageCustomCreated")[2][2].string(), "user");

    auto project = app->save(JSONValue::object({{"id", "P1"}, {"scope", "project"}, {"project", "/elsewhere"}}), *s);
    ASSERT_TRUE(project);
    auto projectFile = fileList(dir / ".tarvish/buttons.json");
    ASSERT_EQ(projectFile.size(), 1u);
    EXPECT_FALSE(projectFile[0]["project"]) << "project files never hold the project member";
    ASSERT_EQ(app->projectButtons[dir.path()].size(), 1u);
    EXPECT_EQ(app->projectButtons[dir.path()][0].stringAt("project"), dir.path()) << "memory does";
    EXPECT_EQ(pushedIds(), (std::vector<std::string>{"P1", *user, *numbered, "mine"}));
}

TEST_F(ButtonsTest, AProjectSaveAddsToWhatTheTabLoaded) {
    ProjectDir dir;
    test::writeFile(dir / ".tarvish/buttons.json", R"([{"id":"Old","scope":"project"}])");
    auto first = open(dir.path());
    ASSERT_EQ(app->projectButtons[dir.path()].size(), 1u);
    EXPECT_EQ(app->projectButtons[dir.path()][0].stringAt("project"), dir.path());

    auto second = open(dir.path());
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
    engine().string("clearCalls");

    // buttons.json cannot be replaced while a folder stands in its place.
    std::filesystem::remove(Paths::userButtons());
    std::filesystem::create_directories(Paths::userButtons() + "/blocker");
    auto user = app->save(JSONValue::object({{"id", "U2"}, {"scope", "user"}}), *s);
    ASSERT_FALSE(user);
    EXPECT_FALSE(user.error().message.empty());
    EXPECT_EQ(user.error().message.back(), '.') << "one sentence: " << user.error().message;
    EXPECT_EQ(app->userButtons.size(), 1u);
    Status batch = app->saveBatch({JSONValue::object({{"id", "B1"}})});
    EXPECT_FALSE(batch);
    EXPECT_EQ(app->userButtons.size(), 1u);
    EXPECT_TRUE(callNames().empty()) << "nothing pushed, nothing counted";

    // A file where the project's .tarvish folder should be.
    test::writeFile(dir / ".tarvish", "not a folder");
    auto project = app->save(JSONValue::object({{"id", "P1"}, {"scope", "project"}}), *s);
    ASSERT_FALSE(project);
    EXPECT_TRUE(app->projectButtons[dir.path()].empty());
    EXPECT_TRUE(callNames().empty());
}

TEST_F(ButtonsTest, ABatchIsSavedAsUserButtons) {
    std::vector<JSONValue> batch = {JSONValue::object({{"id", "B1"}, {"scope", "project"}}), JSONValue::object({{"id", "B2"}})};
    ASSERT_TRUE(app->saveBatch(batch));
    auto onDisk = fileList(Paths::userButtons());
    ASSERT_EQ(onDisk.size(), 2u);
    for (const auto& b : onDisk) EXPECT_EQ(b.stringAt("scope"), "user");
    auto created = calls("usageCustomCreated");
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
    ASSERT_EQ(installed.size(), 4u);
    EXPECT_EQ(installed[0].stringAt("id"), "git.preset");
    EXPECT_EQ(installed[2].stringAt("id"), "npm.preset");
}
