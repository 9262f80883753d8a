// What the plugins window shows, decided headless: bodies by state, labels, bylines, footers,
// tiles, the Discover list and the add button.
#include <gtest/gtest.h>

#include "plugins/PluginsLook.hpp"

namespace tarvish {
namespace {

using Tab = PluginsModel::Tab;
using Kind = PluginsLook::Body::Kind;
using Footer = PluginsLook::Footer;

PluginInfo plugin(std::string name, bool installed, bool enabled = true, std::string scope = "user") {
    PluginInfo p;
    p.title = name;
    p.name = std::move(name);
    p.marketplace = "mk";
    p.installed = installed;
    p.enabled = enabled;
    p.scope = std::move(scope);
    return p;
}

TEST(PluginsLook, BodyByState) {
    PluginSnapshot none;
    PluginSnapshot empty{.claudeFound = true};
    PluginSnapshot market = empty;
    market.marketplaces = {{"m", "o/r", 1}};
    PluginSnapshot some = market;
    some.installed = {plugin("a", true)};
    struct Case {
        const char* name;
        const PluginSnapshot& snap;
        Tab tab;
        PluginsLook::Body expected;
    };
    const std::string missing = "Claude Code isn't on this computer yet, so there are no plugins to show.";
    const Case cases[] = {
        {"not found, installed", none, Tab::installed, {Kind::calm, missing}},
        {"not found, discover", none, Tab::discover, {Kind::calm, missing}},
        {"not found, add", none, Tab::add, {Kind::calm, missing}},
        {"nothing known", empty, Tab::installed, {Kind::calm, "No plugins yet. Add a marketplace to find some."}},
        {"a marketplace", market, Tab::installed, {Kind::calm, "No plugins yet. Find some in Discover."}},
        {"installed", some, Tab::installed, {Kind::grid, ""}},
        {"discover without marketplaces", empty, Tab::discover,
         {Kind::calm, "No marketplaces yet. Add one to browse plugins."}},
        {"discover", market, Tab::discover, {Kind::discover, ""}},
        {"add", empty, Tab::add, {Kind::add, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsLook::body(c.snap, c.tab), c.expected);
    }
}

TEST(PluginsLook, LabelsAndDiscoverList) {
    EXPECT_EQ(PluginsLook::installedLabel(0), "Installed");
    EXPECT_EQ(PluginsLook::installedLabel(3), "Installed  3");
    struct Case {
        size_t found;
        const char* query;
        bool still;
        PluginsLook::Discover expected;
        size_t notRead = 0;
    };
    const Case cases[] = {
        {0, "", false, {0, std::nullopt, "You have everything these marketplaces offer."}},
        {0, "zz", false, {0, std::nullopt, "Nothing matches \u201Czz\u201D."}},
        {0, "  ", false, {0, std::nullopt, "Nothing matches \u201C  \u201D."}},
        {9, "", true, {9, std::nullopt, std::nullopt}},
        {10, "", true, {9, "and 1 more", std::nullopt}},
        {12, "", true, {9, "and 3 more", std::nullopt}},
        {12, "", false, {12, std::nullopt, std::nullopt}},
        // A marketplace of thousands: a few cards and the count of the rest, those not read too.
        {60, "", false, {60, std::nullopt, std::nullopt}},
        {1000, "", false, {60, "and 71940 more", std::nullopt}, 71000},
        {1000, "", true, {9, "and 71991 more", std::nullopt}, 71000},
        {75, "kit", false, {60, "and 15 more", std::nullopt}, 71000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.found) + " " + c.query);
        EXPECT_EQ(PluginsLook::discover(c.found, c.query, c.still, c.notRead), c.expected);
    }
    EXPECT_EQ(PluginsLook::columns(900 - 48), 3);
    EXPECT_EQ(PluginsLook::columns(513), 1);
    EXPECT_EQ(PluginsLook::columns(514), 2);
    EXPECT_EQ(PluginsLook::columns(0), 1);
    auto s = PluginsLook::status("", true, false);
    EXPECT_FALSE(s.shown || s.spinner);
    s = PluginsLook::status("Working\u2026", true, false);
    EXPECT_TRUE(s.shown && s.spinner);
    s = PluginsLook::status("Nope.", false, true);
    EXPECT_TRUE(s.shown && !s.spinner && s.error);
}

TEST(PluginsLook, Tiles) {
    EXPECT_EQ(PluginsLook::tileHash("abc"), 193485963u);
    EXPECT_EQ(PluginsLook::tile("abc"), (PluginsLook::Tile{"#5A4A3A", "A"}));
    EXPECT_EQ(PluginsLook::tileHash(""), 5381u);
    EXPECT_EQ(PluginsLook::tile(""), (PluginsLook::Tile{"#3F4F5E", "\u2022"}));
    EXPECT_EQ(PluginsLook::tile("-x").letter, "X");
    EXPECT_EQ(PluginsLook::tile(" 7up").letter, "7");
    EXPECT_EQ(PluginsLook::tile("?!").letter, "\u2022");
    EXPECT_EQ(PluginsLook::tile("\u00e9t\u00e9").letter, "\u00c9");
}

TEST(PluginsLook, Bylines) {
    struct Case {
        const char* name;
        PluginInfo plugin;
        const char* expected;
    };
    auto github = plugin("github", true);
    github.author = "GitHub";
    github.version = "2.0";
    auto off = plugin("tool", true, false);
    off.author = "Anthropic";
    off.version = "1.0.0";
    auto offered = plugin("tool", false);
    offered.category = "productivity";
    offered.version = "9";
    auto byName = plugin("fmt", false);
    byName.title = "Formatter";
    byName.author = "FMT";
    const Case cases[] = {
        {"author equal to the title", github, "v2.0"},
        {"off with author and version", off, "Anthropic \u00B7 v1.0.0 \u00B7 Off"},
        {"nothing known", plugin("bare", true), ""},
        {"offered: category, never the version", offered, "Productivity"},
        {"author equal to the name", byName, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsLook::byline(c.plugin), c.expected);
    }
}

TEST(PluginsLook, CardParts) {
    auto on = plugin("a", true);
    auto off = plugin("a", true, false);
    auto offered = plugin("a", false);
    auto project = plugin("a", true, true, "project");
    EXPECT_EQ(PluginsLook::description(on), "No description.");
    EXPECT_EQ(PluginsLook::descriptionLines(on), 2);
    EXPECT_EQ(PluginsLook::descriptionLines(offered), 3);
    EXPECT_DOUBLE_EQ(PluginsLook::descriptionOpacity(off), 0.55);
    EXPECT_DOUBLE_EQ(PluginsLook::descriptionOpacity(on), 0.9);
    EXPECT_TRUE(PluginsLook::hasSwitch(on));
    EXPECT_FALSE(PluginsLook::hasSwitch(project) || PluginsLook::hasSwitch(offered));
    EXPECT_TRUE(PluginsLook::projectTag(project));
    EXPECT_FALSE(PluginsLook::countsLine(on));
    on.counts = PluginCounts{};
    EXPECT_FALSE(PluginsLook::countsLine(on));
    on.counts = PluginCounts{.skills = 2, .hooks = 1};
    EXPECT_EQ(PluginsLook::countsLine(on), "2\u00A0skills\u00A0\u00A0\u00B7  1\u00A0hook");

    struct Case {
        const char* name;
        const PluginInfo& plugin;
        std::optional<std::string> working, confirm;
        Footer expected;
    };
    const std::optional<std::string> idle;
    const Case cases[] = {
        {"busy", offered, std::string("a@mk"), idle, {Footer::Kind::working, false}},
        {"install", offered, idle, idle, {Footer::Kind::install, true}},
        {"install while another runs", offered, std::string("b@mk"), idle, {Footer::Kind::install, false}},
        {"project scope", project, idle, idle, {Footer::Kind::none, false}},
        {"remove", on, idle, idle, {Footer::Kind::remove, true}},
        {"asked on another card", on, idle, std::string("b@mk"), {Footer::Kind::remove, true}},
        {"keep or remove", on, idle, std::string("a@mk"), {Footer::Kind::keepRemove, true}},
        {"keep or remove while another runs", on, std::string("b@mk"), std::string("a@mk"),
         {Footer::Kind::keepRemove, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginsLook::footer(c.plugin, c.working, c.confirm), c.expected);
    }
}

TEST(PluginsLook, AddButtonAndCounts) {
    struct Case {
        const char* source;
        std::optional<std::string> working;
        PluginsLook::AddButton expected;
    };
    const Case cases[] = {
        {"", std::nullopt, {"Add", false}},
        {"owner/repo", std::nullopt, {"Add", true}},
        {"owner /repo", std::nullopt, {"Add", false}},
        {"owner/repo", std::string("a@mk"), {"Add", false}},
        {"owner/repo", std::string("market"), {"Adding\u2026", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(PluginsLook::addButton(c.source, c.working), c.expected);
    }
    EXPECT_EQ(PluginsLook::pluginCount(1), "1 plugin");
    EXPECT_EQ(PluginsLook::pluginCount(0), "0 plugins");
    EXPECT_EQ(PluginsLook::pluginCount(12), "12 plugins");
}

}  // namespace
}  // namespace tarvish
