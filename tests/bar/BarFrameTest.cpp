// The bar's frame, idle row and right slot, decided headless: which form and row the bar
// shows in each state, the state key, the brand list, every default pill and right-slot pill.
#include <gtest/gtest.h>
#include <unistd.h>

#include "BarTestSupport.hpp"
#include "kit/BarSymbols.hpp"
#include "bar/BarViewModel.hpp"
#include "kit/PillStyle.hpp"

using namespace tarvish;
using namespace tarvish::test;
using Form = BarContent::Form;
using Kind = BarPiece::Kind;
using OpKind = BarOp::Kind;

namespace {

BarInput::Action action(BarItem it) { return BarInput::Action{std::move(it), std::nullopt, "", "newTerminal"}; }

}  // namespace

TEST(BarFrame, FormAndLeftSideByState) {
    FakeQueries q;
    struct Row {
        const char* name;
        BarInput in;
        Form form;
        std::string stateKey;
        std::string firstLeft;  // id of the first left piece
        std::vector<std::string> right;
    };
    auto with = [](auto change) {
        BarInput in = idle();
        change(in);
        return in;
    };
    Takeover env = takeover("t1", "env", {item("i1", "Add key", JSONValue::object({{"type", "envValue"}}))});
    Takeover permission = takeover("t2", "permission", {item("i2", "Allow")});
    std::vector<Row> rows = {
        {"idle", idle(), Form::row, "idle-", "default", {"speak"}},
        {"listening wins over a question and the stacked card",
         with([](BarInput& in) {
             in.listening = true;
             in.ask = BarInput::Ask{"Which?", {"A"}};
             in.stacked = true;
         }),
         Form::listening, "idle-", "mic", {}},
        {"a question takes the stacked bar too",
         with([](BarInput& in) {
             in.ask = BarInput::Ask{"Which?", {"A"}};
             in.stacked = true;
         }),
         Form::ask, "idle-", "ask", {}},
        {"stacked", with([](BarInput& in) { in.stacked = true; }), Form::stacked, "idle-", "idle", {}},
        {"tool", with([](BarInput& in) {
             in.mode = BarInput::Mode::tool;
             in.toolId = "git";
         }),
         Form::row, "tool-git", "tool-divot", {}},
        {"action", with([](BarInput& in) {
             in.mode = BarInput::Mode::action;
             in.action = action(item("c:1", "Open"));
         }),
         Form::row, "action-c:1", "action-icon", {"cancel", "cta"}},
        {"new-button form leaves the right slot empty", with([](BarInput& in) {
             in.mode = BarInput::Mode::action;
             in.action = action(item("new-action-git", "New"));
         }),
         Form::row, "action-new-action-git", "action-icon", {}},
        {"env takeover", with([&](BarInput& in) { in.model.takeover = env; }), Form::row, "idle-t1", "secret",
         {"takeover-buttons"}},
        {"other takeover", with([&](BarInput& in) { in.model.takeover = permission; }), Form::row, "idle-t2",
         "takeover:t2", {}},
        {"a takeover waits while a tool menu is open", with([&](BarInput& in) {
             in.model.takeover = permission;
             in.mode = BarInput::Mode::tool;
             in.toolId = "npm";
         }),
         Form::row, "tool-npm", "tool-divot", {}},
        {"proposal", with([](BarInput& in) { in.mode = BarInput::Mode::proposal; }), Form::row, "proposal", "proposal",
         {"reject", "confirm"}},
        {"batch", with([](BarInput& in) { in.mode = BarInput::Mode::batch; }), Form::row, "batch", "batch-icon",
         {"cancel", "turn-on"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarContent c = BarViewModel::build(row.in, q);
        EXPECT_EQ(c.form, row.form);
        EXPECT_EQ(c.stateKey, row.stateKey);
        ASSERT_FALSE(c.left.empty());
        EXPECT_EQ(c.left.front().id, row.firstLeft);
        EXPECT_EQ(ids(c.right), row.right);
    }
}

TEST(BarFrame, DefaultRowScrollsExceptInStillPictures) {
    FakeQueries q;
    BarInput in = idle();
    EXPECT_TRUE(BarViewModel::build(in, q).left.front().scrolls);
    in.still = true;
    EXPECT_FALSE(BarViewModel::build(in, q).left.front().scrolls);
}

TEST(BarFrame, BrandsAreEnabledToolsWithPresetsInEnabledOrder) {
    FakeQueries q;
    BarInput in = idle();
    EXPECT_TRUE(BarViewModel::brandIds(in, q).empty());
    EXPECT_TRUE(q.asked.empty()) << "no enabled tools: the core script is not asked";
    in.enabledTools = {"npm", "git", "docker", "gh"};
    q.presets["git"] = {item("p:git.status", "Status")};
    q.presets["docker"] = {};  // an empty array is not a brand
    q.presets["npm"] = {item("p:npm.test", "Test")};
    EXPECT_EQ(BarViewModel::brandIds(in, q), (std::vector<std::string>{"npm", "git"}));
}

TEST(DefaultPills, GroupsByToolsSessionAndModel) {
    struct Row {
        const char* name;
        int brands;
        bool open;
        bool detached;
        bool pinned;
        int suggestions;
        bool toast;
        std::vector<std::string> ids;
    };
    std::vector<Row> rows = {
        {"nothing enabled", 0, false, false, false, 0, false, {"attach", "new-button"}},
        {"one brand: its pill, no dots", 1, false, false, false, 0, false,
         {"attach", "attach-divot", "tool:t0", "new-button"}},
        {"three brands closed", 3, false, false, false, 0, false, {"attach", "attach-divot", "dots", "new-button"}},
        {"three brands open", 3, true, false, false, 0, false,
         {"attach", "attach-divot", "tool:t0", "tool:t1", "tool:t2", "close-tools"}},
        {"outside terminal: no attach button nor its divider", 1, false, true, false, 0, false,
         {"tool:t0", "new-button"}},
        {"pinned items", 0, false, false, true, 0, false, {"attach", "new-button", "pinned-divot", "pinned:b1", "pinned:b2"}},
        {"one suggestion", 0, false, false, false, 1, false,
         {"attach", "new-button", "suggestion-divot", "suggestion:c0", "dismiss:c0"}},
        {"four suggestions", 0, false, false, false, 4, true,
         {"attach", "new-button", "suggestion-divot", "suggestion:c0", "dismiss:c0", "more", "toast"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeQueries q;
        BarInput in = idle();
        for (int i = 0; i < row.brands; ++i) {
            std::string id = "t" + std::to_string(i);
            in.enabledTools.push_back(id);
            in.tools[id] = tool(id, "Tool " + std::to_string(i), "#00000" + std::to_string(i + 1));
            q.presets[id] = {item("p:" + id + ".a", "A")};
        }
        in.brandsOpen = row.open;
        in.detached = row.detached;
        if (row.pinned) in.model.pinned = {item("b1", "Deploy"), item("b2", "Logs")};
        for (int i = 0; i < row.suggestions; ++i)
            in.model.contextual.push_back(item("c" + std::to_string(i), "Open " + std::to_string(i)));
        if (row.toast) in.toastText = "Copied";
        auto pills = BarViewModel::defaultPills(in, q);
        EXPECT_EQ(ids(pills), row.ids);
        if (auto dots = find(pills, "dots")) {
            EXPECT_EQ(dots->colors, (std::vector<std::string>{"#000001", "#000002", "#000003"}));
            EXPECT_EQ(dots->op.kind, OpKind::openBrands);
        }
        if (auto more = find(pills, "more")) {
            EXPECT_EQ(more->label, "+3");
            ASSERT_EQ(more->entries.size(), 3u);
            EXPECT_EQ(more->entries[0].first, "Open 1");
            EXPECT_EQ(more->entries[2].second, BarOp::activate(in.model.contextual[3]));
        }
    }
}

TEST(DefaultPills, PiecesAndTheirClicks) {
    FakeQueries q;
    BarInput in = idle();
    in.model.pinned = {item("b1", "Deploy", JSONValue::object({{"type", "runCommand"}}), "npm run deploy", "deploy")};
    in.model.contextual = {item("c1", "Open localhost:3000", JSONValue::object({{"type", "openUrl"}}),
                                "http://localhost:3000", "link")};
    auto pills = BarViewModel::defaultPills(in, q);
    const BarPiece* attach = find(pills, "attach");
    ASSERT_TRUE(attach);
    EXPECT_EQ(attach->kind, Kind::iconButton);
    EXPECT_EQ(*attach->icon, "plus");
    EXPECT_EQ(attach->label, "Add a photo or file to your message");
    const BarPiece* newButton = find(pills, "new-button");
    EXPECT_EQ(newButton->style, PillStyle::special());
    EXPECT_EQ(*newButton->icon, "bolt");
    EXPECT_EQ(newButton->pillTooltip(), "Describe a button you want; Claude builds it");
    EXPECT_EQ(newButton->op.kind, OpKind::newButton);
    const BarPiece* pinned = find(pills, "pinned:b1");
    EXPECT_EQ(pinned->style, PillStyle::neutral());
    EXPECT_EQ(*pinned->icon, "deploy");
    EXPECT_EQ(pinned->pillTooltip(), "npm run deploy");
    EXPECT_EQ(pinned->op, BarOp::activate(in.model.pinned[0]));
    const BarPiece* suggestion = find(pills, "suggestion:c1");
    EXPECT_EQ(suggestion->style, PillStyle::contextual());
    EXPECT_EQ(suggestion->op, BarOp::activate(in.model.contextual[0]));
    const BarPiece* dismiss = find(pills, "dismiss:c1");
    EXPECT_EQ(dismiss->label, "Dismiss Open localhost:3000");
    EXPECT_EQ(dismiss->op, BarOp::withText(OpKind::dismissItem, "c1"));
    EXPECT_FALSE(find(pills, "more"));
}

TEST(DefaultPills, ToolPillShowsSetupNeedsOnlyForMissingOrSignIn) {
    struct Row {
        const char* name;
        std::optional<ToolStatus> status;
        bool badge;
        std::string tooltip;
    };
    std::vector<Row> rows = {
        {"no status", std::nullopt, false, "GitHub"},
        {"ready", ToolStatus::ready(), false, "GitHub"},
        {"checking", ToolStatus::checking(), false, "GitHub"},
        {"unknown", ToolStatus::unknown(), false, "GitHub"},
        {"missing", ToolStatus::missing("sudo apt install gh"), true, "Needs setup: sudo apt install gh"},
        {"needs sign-in", ToolStatus::needsAuth("gh auth login"), true, "Needs setup: gh auth login"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeQueries q;
        BarInput in = idle();
        in.enabledTools = {"github"};
        in.tools["github"] = tool("github", "GitHub", "#8957E5");
        q.presets["github"] = {item("p:github.pr", "PR")};
        if (row.status) in.toolStatus["github"] = *row.status;
        auto pills = BarViewModel::defaultPills(in, q);
        const BarPiece* p = find(pills, "tool:github");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->badge, row.badge);
        EXPECT_EQ(p->pillTooltip(), row.tooltip);
        EXPECT_EQ(*p->dot, "#8957E5");
        EXPECT_EQ(p->op, BarOp::withTool(OpKind::openTool, "github"));
    }
}

TEST(DefaultPills, ToolPillBackgroundIsTheCatalogueColourOrAShadeOfTheDot) {
    FakeQueries q;
    BarInput in = idle();
    in.enabledTools = {"a", "b", "unknown"};
    in.tools["a"] = tool("a", "A", "#FFFFFF");
    in.tools["a"].pill = "#123456";
    in.tools["b"] = tool("b", "B", "#FFFFFF");  // the shipped catalogue's pill is a short name
    q.presets = {{"a", {item("1", "1")}}, {"b", {item("2", "2")}}, {"unknown", {item("3", "3")}}};
    in.brandsOpen = true;
    auto pills = BarViewModel::defaultPills(in, q);
    EXPECT_EQ(find(pills, "tool:a")->style, PillStyle::tool("#123456"));
    EXPECT_EQ(find(pills, "tool:b")->style, PillStyle::tool("#6E6E6E"));
    EXPECT_FALSE(find(pills, "tool:unknown")) << "a brand the state does not know gives no pill";
}

TEST(RightSlot, ByModeAndState) {
    FakeQueries q;
    BarInput in = idle();
    in.model.heldTakeovers = 1;
    auto right = BarViewModel::rightSlot(in, q);
    EXPECT_EQ(ids(right), (std::vector<std::string>{"held", "speak"}));
    EXPECT_EQ(right[0].label, "1 waiting");
    in.model.heldTakeovers = 0;
    in.detached = true;
    in.claudes = 2;
    in.activityLabel = "2 Claudes";
    in.readyVersion = "42";
    EXPECT_EQ(ids(BarViewModel::rightSlot(in, q)), (std::vector<std::string>{"activity", "update", "open-in-app"}));

    in = idle();
    in.mode = BarInput::Mode::batch;
    in.batchCount = 0;
    right = BarViewModel::rightSlot(in, q);
    EXPECT_EQ(right[1].label, "Turn on 0");
    EXPECT_FALSE(right[1].enabled);
    in.batchCount = 3;
    right = BarViewModel::rightSlot(in, q);
    EXPECT_EQ(right[1].label, "Turn on 3");
    EXPECT_TRUE(right[1].enabled);
    EXPECT_EQ(right[0].op.kind, OpKind::cancelBatch);
    EXPECT_EQ(right[1].op.kind, OpKind::saveBatch);

    in.mode = BarInput::Mode::proposal;
    right = BarViewModel::rightSlot(in, q);
    EXPECT_EQ(right[0].style, PillStyle::quiet());
    EXPECT_EQ(right[0].op.kind, OpKind::rejectProposal);
    EXPECT_EQ(right[1].style, PillStyle::primary());
    EXPECT_EQ(right[1].op.kind, OpKind::saveProposal);
}

TEST(RightSlot, CallToActionWaitsForASecretAndForTheRun) {
    FakeQueries q;
    BarItem key = item("setup:npm:NPM_TOKEN", "Add NPM_TOKEN", JSONValue::object({{"type", "envValue"}}));
    BarItem run = item("p:npm.test", "Test", JSONValue::object({{"type", "runCommand"}}));
    q.pages[key.id] = CoreEngine::Page{"Paste your npm token", "Save", true, false, false};
    struct Row {
        const char* name;
        BarItem item;
        std::string secret;
        bool running;
        bool enabled;
    };
    std::vector<Row> rows = {
        {"env value, nothing typed", key, "", false, false},
        {"env value typed", key, "abc", false, true},
        {"env value typed, running", key, "abc", true, false},
        {"command", run, "", false, true},
        {"command running", run, "", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarInput in = idle();
        in.mode = BarInput::Mode::action;
        in.action = action(row.item);
        in.secret = row.secret;
        in.running = row.running;
        auto right = BarViewModel::rightSlot(in, q);
        ASSERT_EQ(ids(right), (std::vector<std::string>{"cancel", "cta"}));
        EXPECT_EQ(right[1].enabled, row.enabled);
        EXPECT_EQ(right[1].label, row.item.id == key.id ? "Save" : "OK");
        EXPECT_EQ(right[0].op.kind, OpKind::cancelAction);
        EXPECT_EQ(right[1].op.kind, OpKind::confirm);
    }
}

TEST(RightSlot, UpdatePillStates) {
    struct Row {
        const char* name;
        std::optional<std::string> ready;
        bool required, installing;
        std::optional<std::string> label;
        std::string icon;
        bool forced, enabled;
    };
    std::vector<Row> rows = {
        {"nothing to do", std::nullopt, false, false, std::nullopt, "", false, true},
        {"ready", "42", false, false, "Update Tarvish", "check", false, true},
        {"required without a download", std::nullopt, true, false, "Tarvish needs an update", "arrow.down.circle", true,
         true},
        {"required with a download", "42", true, false, "Update Tarvish", "check", false, true},
        {"installing a forced update", std::nullopt, true, true, "Updating…", "arrow.down.circle", true, false},
        {"installing", "42", false, true, "Updating…", "check", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarInput in = idle();
        in.readyVersion = row.ready;
        in.updateRequired = row.required;
        in.installing = row.installing;
        auto pill = BarViewModel::updateButton(in);
        ASSERT_EQ(pill.has_value(), row.label.has_value());
        if (!pill) continue;
        EXPECT_EQ(pill->label, *row.label);
        EXPECT_EQ(*pill->icon, row.icon);
        EXPECT_EQ(pill->op.flag, row.forced);
        EXPECT_EQ(pill->enabled, row.enabled);
        EXPECT_EQ(pill->style, PillStyle::positive());
    }
    BarInput in = idle();
    in.readyVersion = "42";
    EXPECT_EQ(BarViewModel::updateButton(in)->pillTooltip(),
              "We need to update Tarvish: one click installs build 42 and restarts");
}

TEST(BarFrame, ActivityPillOnlyWithClaudesOrLeftovers) {
    BarInput in = idle();
    in.activityOpen = true;
    EXPECT_FALSE(BarViewModel::activityPill(in));
    in.left = 1;
    auto pill = BarViewModel::activityPill(in);
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->flag);
    EXPECT_EQ(pill->op.kind, OpKind::toggleActivity);
    EXPECT_EQ(pill->dot, std::nullopt);
    EXPECT_EQ(pill->pillTooltip(), "What your Claudes are doing, and what they started");
    in.activityDot = "#E5675F";
    EXPECT_EQ(BarViewModel::activityPill(in)->dot, std::optional<std::string>("#E5675F"));
}

TEST(BarSymbols, MapsBarNamesAndPassesOurSymbolsThrough) {
    struct Row {
        const char* name;
        std::string symbol;
    } rows[] = {{"link", "arrow.up.right.square"}, {"pr", "arrow.triangle.merge"}, {"check", "checkmark"},
                {"checkmark", "checkmark"},        {"doc", "doc"},                 {"Link", "circle"},
                {"links", "circle"},               {"", "circle"},                {"arrow.down.circle", "arrow.down.circle"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BarSymbols::symbol(row.name), row.symbol);
    }
}

TEST(BarSymbols, EverySymbolHasItsIconFile) {
    for (const auto& s : BarSymbols::shippedSymbols()) {
        SCOPED_TRACE(s);
        std::string path = std::string(TARVISH_SOURCE_DIR) + "/resources/icons/hicolor/scalable/actions/" + BarSymbols::iconName(s) + ".svg";
        EXPECT_EQ(::access(path.c_str(), R_OK), 0) << path;
    }
}

TEST(PillStyle, LooksOfEveryStyle) {
    EXPECT_EQ(PillLook::of(PillStyle::primary()).padding, 18);
    EXPECT_TRUE(PillLook::of(PillStyle::primary()).semibold);
    EXPECT_EQ(PillLook::of(PillStyle::neutral()).padding, 13);
    EXPECT_TRUE(PillLook::of(PillStyle::contextual()).dashed);
    EXPECT_EQ(PillLook::of(PillStyle::contextual()).background, "");
    EXPECT_EQ(PillLook::of(PillStyle::tool("garbage")).background, "garbage") << "drawn as black by HexColor";
    EXPECT_EQ(PillLook::of(PillStyle::special()).borderOpacity, 0.45);
    EXPECT_EQ(PillLook::of(PillStyle::selected()).border, "#5A5A5A");
}
