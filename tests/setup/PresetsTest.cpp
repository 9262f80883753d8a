// Tools & Presets without a display: the first tool, switching tools on in catalogue order,
// relabelling (which stores every default), removing the last button, adding each kind with a
// fresh id, restoring defaults, and nothing stored while the overrides are not an object.
#include "setup/Presets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The tool catalogue over the shipped core script, with the settings it is saved in. After each
// edit the catalogue's owner writes the settings (the tool choice when it changed, and the preset
// overrides); here the test stands in for the owner.
class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Paths::ensure();
        std::error_code ec;
        std::filesystem::remove(Paths::config(), ec);
        catalog.tools.set(engine.tools());
        catalog.edited.connect([this](bool choiceChanged) {
            if (choiceChanged) {
                const auto& tools = catalog.enabledTools.get();
                settings.put("tools", JSONValue(JSONValue::Array(tools.begin(), tools.end())));
            }
            settings.put("presetOverrides", catalog.presetOverrides.get());
            settings.save();
        });
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(Paths::config(), ec);
    }
    JSONValue stored() { return JSONValue::parse(readFile(Paths::config())).value_or(JSONValue()); }

    CoreEngine engine{shippedScript()};
    Settings settings{engine};
    ToolCatalog catalog{engine};
};

}  // namespace

TEST_F(PresetsTest, FirstToolAndSwitches) {
    Presets editor(catalog);
    const auto& tools = catalog.tools.get();
    ASSERT_GE(tools.size(), 3u);
    editor.shown();
    EXPECT_EQ(editor.tool, tools[0].id) << "nothing switched on: the catalogue's first";
    catalog.enabledTools.set({tools[2].id});
    Presets second(catalog);
    second.shown();
    EXPECT_EQ(second.tool, tools[2].id);

    catalog.enabledTools.set({"unknown", tools[2].id});
    editor.setEnabled(tools[0].id, true);
    EXPECT_EQ(catalog.enabledTools.get(), (std::vector<std::string>{tools[0].id, tools[2].id}));
    editor.setEnabled(tools[2].id, false);
    EXPECT_EQ(catalog.enabledTools.get(), std::vector<std::string>{tools[0].id});
    EXPECT_EQ(stored()["tools"]->json(), "[\"" + tools[0].id + "\"]");
}

TEST_F(PresetsTest, ButtonChangesStoreTheWholeList) {
    Presets editor(catalog);
    editor.tool = "git";
    const auto defaults = editor.buttons();
    ASSERT_GE(defaults.size(), 2u);
    editor.relabel(0, "State");
    auto list = (*catalog.presetOverrides.get()["git"]).arrayItems();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), defaults.size()) << "relabelling one stores every default";
    EXPECT_EQ(Presets::label((*list)[0]), "State");
    EXPECT_EQ(Presets::label(editor.buttons()[0]), "State");
    EXPECT_EQ(stored()["presetOverrides"]->json(), catalog.presetOverrides.get().json());

    struct Kind {
        const char* kind;
        const char* icon;
        const char* action;
    } kinds[] = {
        {"sendText", "chat", R"({"submit":true,"text":"V","type":"sendText"})"},
        {"runCommand", "terminal", R"({"command":"V","destination":"newTerminal","type":"runCommand"})"},
        {"openUrl", "link", R"({"type":"openUrl","url":"V"})"},
    };
    std::set<std::string> ids;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        editor.newKind = k.kind;
        editor.newLabel = "Same";
        EXPECT_FALSE(editor.canAdd());
        editor.newValue = "V";
        editor.add();
        // The record as stored (the core script gives it back under its own id form).
        auto added = (*catalog.presetOverrides.get()["git"]).arrayItems()->back();
        EXPECT_TRUE(std::regex_match(added.stringAt("id").value_or(""), std::regex("^custom:git:[0-9A-F]{8}$")));
        ids.insert(added.stringAt("id").value_or(""));
        EXPECT_EQ(added.stringAt("icon"), k.icon);
        EXPECT_EQ(added["action"]->json(), k.action);
        EXPECT_EQ(added.stringAt("scope"), "user");
        EXPECT_EQ(added.stringAt("createdBy"), "user");
        EXPECT_EQ(added["triggers"]->json(), R"([{"type":"always"}])");
        EXPECT_TRUE(editor.newLabel.empty() && editor.newValue.empty());
        EXPECT_EQ(editor.newKind, k.kind);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(Presets::detail(*JSONValue::parse(R"({"action":{"url":"u","command":"c"}})")), "c");

    // Removing every button stores an empty list; Restore defaults brings them back.
    while (!editor.buttons().empty()) editor.remove(0);
    EXPECT_EQ((*catalog.presetOverrides.get()["git"]).json(), "[]");
    editor.restoreDefaults();
    EXPECT_FALSE(catalog.presetOverrides.get()["git"]);
    EXPECT_EQ(editor.buttons().size(), defaults.size());

    // Overrides that are not an object: nothing stored, the fields still clear.
    catalog.presetOverrides.set(JSONValue("broken"));
    editor.newLabel = "x";
    editor.newValue = "y";
    editor.add();
    editor.relabel(0, "z");
    EXPECT_EQ(catalog.presetOverrides.get().json(), "\"broken\"");
    EXPECT_TRUE(editor.newLabel.empty());
}

TEST(PresetsText, StatusLabels) {
    EXPECT_EQ(Presets::statusText(ToolStatus::missing("apt install x")), "not installed");
    EXPECT_EQ(Presets::statusText(ToolStatus::needsAuth("x login")), "sign in");
    EXPECT_EQ(Presets::statusText(ToolStatus::checking()), "checking\u2026");
    EXPECT_EQ(Presets::statusText(ToolStatus::ready()), "ready");
    EXPECT_EQ(Presets::statusText(ToolStatus::unknown()), "");
    EXPECT_EQ(Presets::statusText(std::nullopt), "");
}
