// New projects without a display: where they go, free folder names, reading briefs, the files a
// template or a brief makes, the tab that starts Claude Code, and what a failure leaves.
#include "setup/NewProject.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../sessions/SessionWorld.hpp"
#include "../support/ProjectDir.hpp"
#include "../support/StateSupport.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"
#include "setup/NewProjectContext.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

std::string b64url(const std::string& text, bool padded = false) {
    std::string out = Crypto::base64Encode(text);
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!padded && !out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// The new-project work's context over stores of its own: the shipped core script (usage events
// switched on), the known projects (none remembered at the start), a fake of the tab requests
// that records the tabs asked for and their start commands, and the switch that shows the sheet.
class NewProjectTest : public ::testing::Test {
protected:
    static bool forgetProjects() {
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded"}) Defaults::shared().remove(key);
        return true;
    }
    void SetUp() override {
        MainQueue::useVirtualClock();
        engine.usageConfigure(JSONValue::object({{"host", "https://usage.test"}, {"enabled", true}}));
    }
    void TearDown() override {
        MainQueue::drain();
        MainQueue::useRealClock();
        forgetProjects();
    }
    std::vector<std::string> usageKeys() {
        std::vector<std::string> keys;
        for (const auto& e : engine.usageDrain())
            if (auto k = e.stringAt("k")) keys.push_back(*k);
        return keys;
    }
    // The projects of the tabs asked for, in order.
    std::vector<std::string> tabs() {
        std::vector<std::string> out;
        for (const auto& t : tabRequests.newSessions) out.push_back(t.project);
        return out;
    }
    // The command the tab asked for starts with.
    std::optional<std::string> command(size_t tab) { return tabRequests.newSessions.at(tab).command; }
    size_t tabCount() const { return tabRequests.newSessions.size(); }
    NewProjectContext& newProjectContext() { return *context; }

    bool forgotten = forgetProjects();  // before the known projects read what is remembered
    CoreEngine engine{shippedScript()};
    KnownProjects projects{[](const std::string&) { return true; }};
    FakeTabs tabRequests;
    Published<bool> sheetShown{false};
    std::shared_ptr<NewProjectContext> context = std::make_shared<NewProjectContext>(projects, engine, tabRequests, sheetShown);
};

}  // namespace

TEST(NewProject, ParentIsWhereMostProjectsAre) {
    const std::string home = "/home/u";
    struct Row {
        const char* name;
        std::vector<std::string> projects;
        std::string expected;
    } rows[] = {
        {"no projects", {}, "/home/u/Documents"},
        {"most in Code", {"/home/u/Code/a", "/home/u/Code/b", "/home/u/Documents/c"}, "/home/u/Code"},
        {"home and root do not count", {"/home/u/a", "/b", "/home/u/c/"}, "/home/u/Documents"},
        {"a tie: the first in order, either way", {"/w/z/a", "/w/b/a"}, "/w/b"},
        {"the same tie reversed", {"/w/b/a", "/w/z/a"}, "/w/b"},
        {". and .. resolved", {"/w/x/../b/a", "/w/b/./c", "/w/z/a"}, "/w/b"},
        {"a trailing slash", {"/w/q/a/", "/w/q/b//"}, "/w/q"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NewProject::parent(row.projects, home), row.expected);
    }
}

TEST(NewProject, FreeFolderSkipsFoldersAndFiles) {
    ProjectDir dir;
    EXPECT_EQ(NewProject::freeFolder("shop", dir.path()), dir / "shop");
    dir.make("shop");
    EXPECT_EQ(NewProject::freeFolder("shop", dir.path()), dir / "shop-2");
    writeFile(dir / "shop-2", "a file counts as taken");
    EXPECT_EQ(NewProject::freeFolder("shop", dir.path()), dir / "shop-3");
    EXPECT_FALSE(std::filesystem::exists(dir / "shop-3")) << "nothing is made";
}

TEST(NewProject, PlainNamesStayInsideTheirFolder) {
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("/"), std::string("a/b"),
                                    std::string("a\0b", 3)})
        EXPECT_FALSE(NewProject::plainName(name)) << name;
    for (const char* name : {"etc", "...x", "Café-Sole", "a b"}) EXPECT_TRUE(NewProject::plainName(name)) << name;
}

TEST_F(NewProjectTest, BriefsAreReadExactly) {
    const std::string md = b64url("# Café Sole\n\nÅ brief ✓");
    const std::string prompt = b64url("Build it.");
    struct Row {
        const char* name;
        std::string url;
        std::optional<NewProject::LorvaneBrief> expected;
    } rows[] = {
        {"the sample", "tarvishmac://open-brief?name=Caf%C3%A9%20Sole&folder=../../etc&template=menu&claude=" + md + "&prompt=" + prompt,
         NewProject::LorvaneBrief{"Café Sole", "etc", "menu", "# Café Sole\n\nÅ brief ✓", "Build it."}},
        {"no prompt item is an empty prompt (was: no brief)", "tarvishmac://open-brief?name=x&claude=" + md,
         NewProject::LorvaneBrief{"x", "x", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"no name stays empty (was: new-project)", "tarvishmac://open-brief?folder=shop&claude=" + md,
         NewProject::LorvaneBrief{"", "shop", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"an empty folder takes the name (was: ignored)", "tarvishmac://open-brief?folder=&name=My%20Shop&claude=" + md,
         NewProject::LorvaneBrief{"My Shop", "My-Shop", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"the first of a name counts (was: the last)", "tarvishmac://open-brief?name=a&name=b&claude=" + md + "&claude=eA",
         NewProject::LorvaneBrief{"a", "a", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"+ stays +", "tarvishmac://open-brief?name=a+b&claude=" + md, NewProject::LorvaneBrief{"a+b", "a+b", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"nothing usable: new-project", "tarvishmac://open-brief?folder=..&claude=" + md,
         NewProject::LorvaneBrief{"", "new-project", "", "# Café Sole\n\nÅ brief ✓", ""}},
        {"padding allowed", "tarvishmac://open-brief?name=x&claude=" + b64url("ab", true), NewProject::LorvaneBrief{"x", "x", "", "ab", ""}},
        {"no claude item", "tarvishmac://open-brief?name=x", std::nullopt},
        {"an empty claude item", "tarvishmac://open-brief?claude=&name=x", std::nullopt},
        {"no query", "tarvishmac://open-brief", std::nullopt},
        {"another host", "tarvishmac://open-project?claude=" + md, std::nullopt},
        {"a host that only starts the same", "tarvishmac://open-brief.example?claude=" + md, std::nullopt},
        {"user info before the host", "tarvishmac://x@open-brief?claude=" + md, std::nullopt},
        {"another scheme", "https://open-brief?claude=" + md, std::nullopt},
        {"the scheme in capitals", "TARVISHMAC://open-brief?claude=" + md, std::nullopt},
        {"five base64 characters", "tarvishmac://open-brief?claude=YWJjZ", std::nullopt},
        {"not base64", "tarvishmac://open-brief?claude=a%20b", std::nullopt},
        {"not UTF-8", "tarvishmac://open-brief?claude=" + b64url("\xff\xfe"), std::nullopt},
        {"a broken prompt", "tarvishmac://open-brief?claude=" + md + "&prompt=" + b64url("\xc3"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NewProject::lorvaneBrief(row.url, engine), row.expected);
    }
}

TEST_F(NewProjectTest, ATemplateMakesItsFolderFilesPromptAndTab) {
    ProjectDir dir;
    projects.value().set({dir / "a", dir / "b"});
    dir.make("Cafe");  // taken: the project goes next to it
    JSONValue::Object answers{{"project_name", JSONValue("Cafe")}, {"about", JSONValue("Coffee.")},
                              {"style_links", JSONValue::array({JSONValue("")})}, {"extras", JSONValue::array({})}};
    EXPECT_EQ(NewProject::start(newProjectContext(), "website", answers), std::nullopt);
    const std::string folder = dir / "Cafe-2";
    EXPECT_NE(readFile(folder + "/CLAUDE.md").find("Coffee."), std::string::npos);
    EXPECT_EQ(readFile(folder + "/.gitignore"), NewProject::gitignore);
    EXPECT_FALSE(readFile(folder + "/.tarvish/prompt.md").empty());
    EXPECT_EQ(tabs(), std::vector<std::string>{folder});
    EXPECT_EQ(projects.list().front(), folder);
    EXPECT_EQ(usageKeys(), std::vector<std::string>{"global.new-project.website"});
    EXPECT_EQ(command(0), std::optional<std::string>("claude \"$(cat .tarvish/prompt.md)\""));

    // A blank project has no first prompt: plain claude, no prompt.md.
    EXPECT_EQ(NewProject::start(newProjectContext(), "blank", {{"project_name", JSONValue("Notes")}}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "Notes/.tarvish/prompt.md"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Notes/.tarvish"));
    EXPECT_EQ(command(1), std::optional<std::string>("claude"));

    // The script refuses: its error, nothing made.
    EXPECT_EQ(NewProject::start(newProjectContext(), "nope", answers), std::optional<std::string>("That template isn't available."));
    EXPECT_EQ(tabCount(), 2u);
}

TEST_F(NewProjectTest, OnlyPlainFileNamesAreWrittenAndAFailureStopsEverything) {
    ProjectDir dir;
    const std::string folder = dir / "p";
    EXPECT_EQ(NewProject::write(newProjectContext(), folder,
                                {{"keep.md", "k"}, {"sub/x.md", "x"}, {"..x", "x"}, {"", "x"}, {".", "x"}, {".env", "E"}}, "",
                                "blank"),
              std::nullopt);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".env", ".tarvish", "keep.md"}));

    // An unwritable parent: the message names the folder, no tab, nothing remembered or recorded.
    writeFile(dir / "file", "");
    usageKeys();
    const size_t before = tabCount();
    const auto remembered = projects.list();
    auto message = NewProject::write(newProjectContext(), dir / "file/q", {{"CLAUDE.md", "x"}}, "go", "blank");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Couldn't make the folder " + dir / "file/q" + ": ", 0), 0u) << *message;
    EXPECT_EQ(tabCount(), before);
    EXPECT_EQ(projects.list(), remembered);
    EXPECT_TRUE(usageKeys().empty());
    // The same through a template whose parent is a file.
    projects.value().set({dir / "file/a", dir / "file/b"});
    auto viaTemplate = NewProject::start(newProjectContext(), "blank", {{"project_name", JSONValue("z")}});
    ASSERT_TRUE(viaTemplate);
    EXPECT_EQ(viaTemplate->rfind("Couldn't make the folder " + dir / "file/z", 0), 0u) << *viaTemplate;
}

TEST_F(NewProjectTest, ABriefAsksThenMakesItsTwoFiles) {
    ProjectDir dir;
    projects.value().set({dir / "a", dir / "b"});
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> failures;
    bool answer = false;
    NewProject::alerts().ask = [&](const std::string& m, const std::string& d, std::function<void(bool)> answered) {
        asked.emplace_back(m, d);
        answered(answer);
    };
    NewProject::alerts().fail = [&](const std::string& m, const std::string& d) { failures.push_back(m + " | " + d); };
    NewProject::LorvaneBrief brief{"", "cafe", "", "# Café\n", "Build it."};
    NewProject::openLorvaneBrief(newProjectContext(), brief);  // Cancel
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "Start this project from Tarvish Lorvane?");
    EXPECT_EQ(asked[0].second, "Tarvish makes the project in " + dir / "cafe" + " and starts Claude Code with your brief.");
    EXPECT_FALSE(std::filesystem::exists(dir / "cafe"));

    answer = true;
    NewProject::openLorvaneBrief(newProjectContext(), brief);
    EXPECT_EQ(readFile(dir / "cafe/CLAUDE.md"), "# Café\n");
    EXPECT_EQ(readFile(dir / "cafe/.gitignore"), ".env\n.env.local\n.env*.local\nnode_modules/\n.vercel\n.DS_Store\n");
    EXPECT_EQ(readFile(dir / "cafe/.tarvish/prompt.md"), "Build it.");
    EXPECT_EQ(usageKeys(), std::vector<std::string>{"global.new-project.lorvane.brief"});
    EXPECT_TRUE(failures.empty());

    brief.name = "Sole";
    brief.templateId = "menu";
    EXPECT_EQ(NewProject::briefQuestion(brief), "Start Sole from Tarvish Lorvane?");
    EXPECT_EQ(NewProject::briefUsage(brief), "lorvane.menu");
    EXPECT_EQ(NewProject::briefDetail("/home/u/Documents/x", "/home/u"),
              "Tarvish makes the project in ~/Documents/x and starts Claude Code with your brief.");
    writeFile(dir / "file", "");
    projects.value().set({dir / "file/a", dir / "file/b"});
    NewProject::openLorvaneBrief(newProjectContext(), brief);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("Couldn't start the project | Couldn't make the folder ", 0), 0u) << failures[0];
    NewProject::alerts() = {};
}

// Two links for the same folder, both on screen before either is answered: each "Start building"
// makes a folder of its own, the second the next free name, and neither brief's files are lost.
TEST_F(NewProjectTest, TwoBriefsForOneFolderEachGetTheirOwn) {
    ProjectDir dir;
    projects.value().set({dir / "a", dir / "b"});
    std::vector<std::function<void(bool)>> pending;
    std::vector<std::string> details;
    NewProject::alerts().ask = [&](const std::string&, const std::string& d, std::function<void(bool)> answered) {
        details.push_back(d);
        pending.push_back(std::move(answered));
    };
    NewProject::openLorvaneBrief(newProjectContext(), NewProject::LorvaneBrief{"", "shop", "", "# First\n", "one"});
    NewProject::openLorvaneBrief(newProjectContext(), NewProject::LorvaneBrief{"", "shop", "", "# Second\n", "two"});
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(details[0], details[1]);  // both were asked about the same free folder
    const size_t tabs = tabCount();
    pending[1](true);
    pending[0](true);
    EXPECT_EQ(readFile(dir / "shop/CLAUDE.md"), "# Second\n");
    EXPECT_EQ(readFile(dir / "shop/.tarvish/prompt.md"), "two");
    EXPECT_EQ(readFile(dir / "shop-2/CLAUDE.md"), "# First\n");
    EXPECT_EQ(readFile(dir / "shop-2/.tarvish/prompt.md"), "one");
    EXPECT_EQ(tabCount(), tabs + 2);
    // Something else took the name in the meantime (here a file): the brief goes beside it.
    NewProject::openLorvaneBrief(newProjectContext(), NewProject::LorvaneBrief{"", "shop", "", "# Third\n", ""});
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_NE(details[2].find(dir / "shop-3"), std::string::npos) << details[2];
    writeFile(dir / "shop-3", "");
    pending[2](true);
    EXPECT_EQ(readFile(dir / "shop-3"), "");
    EXPECT_EQ(readFile(dir / "shop-4/CLAUDE.md"), "# Third\n");
    NewProject::alerts() = {};
}

TEST(NewProject, FormFieldsDropUntickedExtrasOnly) {
    auto card = *JSONValue::parse(R"({"fields":[{"key":"a"},{"key":"b","extra":"x"},{"key":"c","extra":1},7,{"key":"d","extra":"y"}]})");
    auto keys = [&](std::set<std::string> ticked) {
        std::vector<std::string> out;
        for (const auto& f : NewProject::formFields(card, ticked)) out.push_back(f.isObject() ? f.stringAt("key").value_or("?") : f.json());
        return out;
    };
    EXPECT_EQ(keys({}), (std::vector<std::string>{"a", "c", "7"}));
    EXPECT_EQ(keys({"x"}), (std::vector<std::string>{"a", "b", "c", "7"}));
    EXPECT_EQ(keys({"x", "y"}), (std::vector<std::string>{"a", "b", "c", "7", "d"}));
    EXPECT_TRUE(NewProject::formFields(*JSONValue::parse(R"({"fields":{}})"), {}).empty());
}
