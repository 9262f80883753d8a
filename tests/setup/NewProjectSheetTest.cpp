// The new-project sheet without a display: screens and their headers, the form's questions,
// visibility, readiness, the "Saved in" line, what "Start building" sends, and a failed start.
#include "setup/NewProjectSheet.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "../sessions/SessionWorld.hpp"
#include "../support/ProjectDir.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"
#include "setup/NewProjectContext.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The sheet's context over stores of its own: the shipped core script, the known projects (none
// remembered at the start), a fake of the tab requests that records the tabs asked for, and the
// switch that shows the sheet.
class SheetTest : public ::testing::Test {
protected:
    static bool forgetProjects() {
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded"}) Defaults::shared().remove(key);
        return true;
    }
    // A sheet over the given cards instead of the script's.
    NewProjectSheet sheetWith(const std::string& cardsJson) {
        return NewProjectSheet(*context, *JSONValue::parse(cardsJson)->array());
    }
    void SetUp() override { MainQueue::useVirtualClock(); }
    void TearDown() override {
        MainQueue::drain();
        MainQueue::useRealClock();
        forgetProjects();
    }

    bool forgotten = forgetProjects();  // before the known projects read what is remembered
    CoreEngine engine{std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"};
    KnownProjects projects{[](const std::string&) { return true; }};
    FakeTabs tabs;
    Published<bool> sheetShown{false};
    std::shared_ptr<NewProjectContext> context = std::make_shared<NewProjectContext>(projects, engine, tabs, sheetShown);
};

std::vector<std::string> keys(const NewProjectSheet& sheet) {
    std::vector<std::string> out;
    for (const auto& f : sheet.fields())
        if (sheet.shown(f)) out.push_back(f.stringAt("key").value_or("?"));
    return out;
}

}  // namespace

TEST_F(SheetTest, ScreensHeadersAndBack) {
    NewProjectSheet sheet(*context, "0.1.0");
    EXPECT_EQ(sheet.cards().size(), 3u);
    struct Step {
        const char* name;
        std::function<void()> act;
        NewProjectSheet::Screen screen;
        std::string title, subtitle;
    } steps[] = {
        {"opened", [] {}, NewProjectSheet::Screen::choice, "Start a new project", "Tarvish makes the folder and starts Claude in it."},
        {"templates", [&] { sheet.chooseTemplates(); }, NewProjectSheet::Screen::grid, "Templates from Tarvish",
         "You pick one, we tell Claude to build it."},
        {"back to the choice", [&] { sheet.goBack(); }, NewProjectSheet::Screen::choice, "Start a new project",
         "Tarvish makes the folder and starts Claude in it."},
        {"blank", [&] { sheet.chooseBlank(); }, NewProjectSheet::Screen::form, "Blank project",
         "An empty folder with Claude ready. Say what you want to make."},
        {"back from blank goes to the choice", [&] { sheet.goBack(); }, NewProjectSheet::Screen::choice, "Start a new project",
         "Tarvish makes the folder and starts Claude in it."},
        {"a card", [&] { sheet.pick(1); }, NewProjectSheet::Screen::form, "Shop",
         "Sell a few products online. \u00b7 About 20 min \u00b7 Medium"},
        {"back from a card goes to the grid", [&] { sheet.goBack(); }, NewProjectSheet::Screen::grid, "Templates from Tarvish",
         "You pick one, we tell Claude to build it."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(sheet.screen(), step.screen);
        EXPECT_EQ(sheet.title(), step.title);
        EXPECT_EQ(sheet.subtitle(), step.subtitle);
    }
    // A card whose title is not text, with only a level.
    auto odd = sheetWith(R"([{"title":3,"level":"Easy","sub":""}])");
    odd.pick(0);
    EXPECT_EQ(odd.title(), "Blank project");
    EXPECT_EQ(odd.subtitle(), "Easy");
    EXPECT_EQ(NewProjectSheet::meta(*JSONValue::parse(R"({"time":"5 min","level":"Easy"})")), "5 min \u00b7 Easy");
    // Opening another card empties the form.
    sheet.pick(0);
    sheet.setValue("about", "x");
    sheet.addLink();
    sheet.toggleExtra("contact");
    sheet.goBack();
    sheet.pick(2);
    EXPECT_TRUE(sheet.values().empty());
    EXPECT_EQ(sheet.links(), std::vector<std::string>{""});
    EXPECT_TRUE(sheet.ticked().empty());
}

TEST_F(SheetTest, QuestionsVisibilityAndReadiness) {
    auto sheet = sheetWith(R"([{"id":"t","fields":[
        {"key":"name","label":"Name","required":true},
        {"key":"logo","type":"yes-no-help","options":["Yes","No"],"required":true},
        {"key":"where","only_when":{"logo":"Yes"},"required":true},
        {"key":"flag","only_when":{"x":true}},
        {"key":"empty","only_when":{"x":""}},
        {"key":"mail","extra":"contact","required":true},
        {"key":"links","type":"url-list"}],
      "optional":[{"id":"contact","title":"Contact form"},{"id":"b"}]}])");
    sheet.pick(0);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> shown;
        bool ready;
    } steps[] = {
        {"nothing answered", [] {}, {"name", "logo", "flag", "links"}, false},
        {"a name of blanks", [&] { sheet.setValue("name", " \t "); }, {"name", "logo", "flag", "links"}, false},
        {"a name, no choice yet", [&] { sheet.setValue("name", "Cafe"); }, {"name", "logo", "flag", "links"}, false},
        {"No: ready", [&] { sheet.setValue("logo", "No"); }, {"name", "logo", "flag", "links"}, true},
        {"Yes shows where", [&] { sheet.setValue("logo", "Yes"); }, {"name", "logo", "where", "flag", "links"}, false},
        {"a line break answers", [&] { sheet.setValue("where", "\n"); }, {"name", "logo", "where", "flag", "links"}, true},
        {"an answer under x hides flag, shows empty", [&] { sheet.setValue("x", ""); }, {"name", "logo", "where", "empty", "links"}, true},
        {"the extra asks its question", [&] { sheet.toggleExtra("contact"); }, {"name", "logo", "where", "empty", "mail", "links"}, false},
        {"answered", [&] { sheet.setValue("mail", "a@b.c"); }, {"name", "logo", "where", "empty", "mail", "links"}, true},
        {"unticked: gone, answer kept", [&] { sheet.toggleExtra("contact"); }, {"name", "logo", "where", "empty", "links"}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(keys(sheet), step.shown);
        EXPECT_EQ(sheet.ready(), step.ready);
    }
    sheet.toggleExtra("b");
    sheet.toggleExtra("contact");
    sheet.addLink();
    sheet.setLink(1, "https://x.test");
    auto answers = JSONValue(sheet.answers());
    EXPECT_EQ(answers.stringAt("mail"), "a@b.c") << "an unticked extra's answer is still sent";
    EXPECT_EQ(answers["style_links"]->json(), R"(["","https://x.test"])");
    EXPECT_EQ(answers["extras"]->json(), R"(["b","contact"])");
    EXPECT_EQ(sheet.templateId(), "t");

    struct Max {
        const char* field;
        size_t links;
    } maxes[] = {{R"({})", 3}, {R"({"max":1})", 1}, {R"({"max":2.9})", 2}, {R"({"max":1e300})", 100}, {R"({"max":"4"})", 3}};
    for (const auto& m : maxes) EXPECT_EQ(NewProjectSheet::maxLinks(*JSONValue::parse(m.field)), m.links) << m.field;
}

TEST_F(SheetTest, ABlankProjectStartsFromItsNameAndAFailureStays) {
    ProjectDir dir;
    NewProjectSheet sheet(*context, "0.1.0");
    sheet.chooseBlank();
    ASSERT_EQ(sheet.fields().size(), 1u);
    EXPECT_EQ(sheet.fields()[0].stringAt("placeholder"), "A short name for this project");
    EXPECT_FALSE(sheet.ready());
    EXPECT_EQ(sheet.folderShown(), "~/Documents/new-project");
    sheet.setValue("project_name", " My Notes ");
    EXPECT_TRUE(sheet.ready());
    EXPECT_EQ(JSONValue(sheet.answers()).json(), R"({"extras":[],"project_name":" My Notes ","style_links":[""]})");
    EXPECT_EQ(sheet.templateId(), "blank");

    // A name that is taken: the line names the folder that starting makes.
    std::filesystem::create_directories(dir / "work/My-Notes");
    projects.value().set({dir / "work/a", dir / "work/b"});
    EXPECT_EQ(sheet.folderShown(), dir / "work/My-Notes-2");
    std::filesystem::create_directories(dir / "work/My-Notes-2");
    EXPECT_EQ(sheet.folderShown(), dir / "work/My-Notes-3");

    // A parent that is a file: the message stays, the answers too; a second failure replaces it.
    writeFile(dir / "file", "");
    projects.value().set({dir / "file/a", dir / "file/b"});
    EXPECT_EQ(sheet.folderShown(), dir / "file/My-Notes");
    sheetShown.set(true);
    sheet.build();
    ASSERT_TRUE(sheet.problem());
    EXPECT_EQ(sheet.problem()->rfind("Couldn't make the folder " + dir / "file/My-Notes", 0), 0u);
    EXPECT_EQ(sheet.values().at("project_name"), " My Notes ");
    EXPECT_TRUE(sheetShown.get());
    EXPECT_TRUE(tabs.newSessions.empty()) << "no tab asked for";

    // Somewhere writable: the project is made, the sheet closes.
    projects.value().set({dir / "a", dir / "b"});
    sheet.build();
    EXPECT_FALSE(sheetShown.get());
    EXPECT_EQ(sheet.screen(), NewProjectSheet::Screen::choice);
    EXPECT_TRUE(std::filesystem::exists(dir / "My-Notes/.tarvish"));
    ASSERT_EQ(tabs.newSessions.size(), 1u) << "a tab asked for";
    EXPECT_EQ(tabs.newSessions[0].project, dir / "My-Notes");
}

// A name cut to the folder's length limit inside an emoji keeps whole characters: the sheet
// shows the folder it will make and Start building makes it.
TEST_F(SheetTest, ANameCutInsideAnEmojiStillMakesItsFolder) {
    ProjectDir dir;
    NewProjectSheet sheet(*context, "0.1.0");
    sheet.chooseBlank();
    projects.value().set({dir / "a", dir / "b"});
    const std::string a63(63, 'a');
    sheet.setValue("project_name", a63 + "\xF0\x9F\x98\x80");  // U+1F600
    EXPECT_EQ(sheet.folderShown(), dir / a63);
    sheetShown.set(true);
    sheet.build();
    EXPECT_FALSE(sheet.problem()) << *sheet.problem();
    EXPECT_TRUE(std::filesystem::is_directory(dir / a63 + "/.tarvish"));
}
