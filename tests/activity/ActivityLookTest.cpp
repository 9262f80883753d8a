// What the activity pill and the panel's rows say and how they are coloured, from the records
// alone; and where the floating panel goes beside a bar at each edge of the screen.
#include <gtest/gtest.h>

#include "activity/ActivityLook.hpp"
#include "activity/FloatingPlacement.hpp"

using namespace tarvish;

namespace {

ActivityProc procWith(const std::string& status, bool blocked = false) {
    ActivityProc p;
    p.key = "k";
    p.status = status;
    p.blocked = blocked;
    p.cpu = 187.6;
    p.memMB = 1536;
    p.ageSec = 7384;
    p.rule = "Bash(npx vitest:*)";
    return p;
}

ActivityClaude claudeWith(std::vector<std::string> statuses, bool active = false) {
    ActivityClaude c;
    c.id = "a";
    c.active = active;
    for (const auto& s : statuses) c.procs.push_back(procWith(s));
    return c;
}

}  // namespace

TEST(ActivityPill, LabelAndDotFollowTheCounts) {
    struct Row {
        ActivityCounts counts;
        const char* label;
        std::optional<std::string> dot;
        bool shown;
    } rows[] = {
        {{1, 0, 0, 0, 0}, "1 Claude", std::nullopt, true},
        {{2, 3, 1, 0, 0}, "2 Claudes \u00B7 3 helpers", "#E5675F", true},
        {{0, 0, 1, 0, 0}, "1 left running", "#E5675F", true},
        {{0, 0, 4, 0, 0}, "4 left running", "#E5675F", true},
        {{0, 2, 4, 0, 0}, "2 helpers", "#E5675F", true},
        {{1, 1, 0, 0, 0}, "1 Claude \u00B7 1 helper", std::nullopt, true},
        {{1, 0, 0, 1, 0}, "1 Claude", "#E0A36B", true},
        {{1, 0, 0, 0, 1}, "1 Claude", "#E0A36B", true},
        {{1, 0, 2, 1, 1}, "1 Claude", "#E5675F", true},
        {{0, 0, 0, 0, 0}, "", std::nullopt, false},
        {{0, 3, 0, 0, 0}, "3 helpers", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.counts.json());
        EXPECT_EQ(ActivityLook::pillLabel(row.counts), row.label);
        EXPECT_EQ(ActivityLook::pillDot(row.counts), row.dot);
        EXPECT_EQ(ActivityLook::pillShown(row.counts), row.shown);
    }
}

TEST(ActivityPanelLook, AFinishedClaudeCountsWhatItLeftRunning) {
    struct Row {
        std::vector<std::string> statuses;
        const char* line;
        bool stopAll;
    } rows[] = {
        {{}, "Finished", false},
        {{"stopped", "running"}, "Finished", false},
        {{"left"}, "Finished \u00B7 1 thing still running", false},
        {{"left", "left", "left"}, "Finished \u00B7 3 things still running", true},
        {{"left", "stopped"}, "Finished \u00B7 1 thing still running", false},
        {{"running", "hard"}, "Finished", true},
    };
    for (const auto& row : rows) {
        auto c = claudeWith(row.statuses);
        SCOPED_TRACE(row.line);
        EXPECT_EQ(ActivityLook::claudeLine(c), row.line);
        EXPECT_EQ(ActivityLook::offersStopAll(c), row.stopAll);
        EXPECT_EQ(ActivityLook::claudeTint(c), "#6A6A6A");
        EXPECT_EQ(ActivityLook::claudeSymbol(c), "moon.zzz");
    }
}

TEST(ActivityPanelLook, AClaudeAtWorkShowsItsStepRateAndTint) {
    ActivityClaude c = claudeWith({}, true);
    c.perMin = 18400;
    c.total = 1240000;
    // Running but between turns it waits at its prompt; inside a turn without a step, it thinks.
    EXPECT_EQ(ActivityLook::claudeLine(c), "Waiting for you");
    c.working = true;
    EXPECT_EQ(ActivityLook::claudeLine(c), "Thinking");
    EXPECT_EQ(ActivityLook::claudeTint(c), "#7FB58A");
    EXPECT_EQ(ActivityLook::claudeSparkColour(c), "#5B8CFF");
    EXPECT_EQ(ActivityLook::claudeFigure(c), "18k/min");
    EXPECT_EQ(ActivityLook::claudeFigureTip(c), "1.2M tokens so far");
    EXPECT_EQ(ActivityLook::claudeSymbolColour(c), "#9FD3AA");
    c.step = ActivityStep{"Bash", JSONValue::object({{"command", "npm test"}})};
    EXPECT_NE(ActivityLook::claudeLine(c), "Thinking");
    c.runaway = true;
    EXPECT_EQ(ActivityLook::claudeTint(c), "#E0A36B");
    EXPECT_EQ(ActivityLook::claudeSparkColour(c), "#E0A36B");
    c.active = false;
    EXPECT_EQ(ActivityLook::claudeFigure(c), "1.2M");
    EXPECT_EQ(ActivityLook::claudeFigureTip(c), "1.2M tokens in all");
}

TEST(ActivityPanelLook, HelpersReadAsWorkingLoopingOrStopped) {
    struct Row {
        const char* name;
        bool looping, stopped;
        long long repeats;
        const char* tint;
        const char* symbol;
        const char* rate;
        const char* rateTip;
    } rows[] = {
        {"at work", false, false, 0, "#8E8E8E", "person.2", "46k/min", "Tokens a minute"},
        {"looping, 3 repeats", true, false, 3, "#E0A36B", "arrow.triangle.2.circlepath", "looping?",
         "It is spending tokens fast"},
        {"looping, 4 repeats", true, false, 4, "#E0A36B", "arrow.triangle.2.circlepath", "looping?",
         "It did the same step 4 times in a row"},
        {"looping, 7 repeats", true, false, 7, "#E0A36B", "arrow.triangle.2.circlepath", "looping?",
         "It did the same step 7 times in a row"},
        {"stopped while looping", true, true, 7, "#6A6A6A", "person.2", "looping?",
         "It did the same step 7 times in a row"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ActivityHelper h;
        h.perMin = 46000;
        h.looping = row.looping;
        h.stopped = row.stopped;
        h.repeats = row.repeats;
        EXPECT_EQ(ActivityLook::helperTint(h), row.tint);
        EXPECT_EQ(ActivityLook::helperSymbol(h), row.symbol);
        EXPECT_EQ(ActivityLook::helperRate(h), row.rate);
        EXPECT_EQ(ActivityLook::helperRateTip(h), row.rateTip);
        EXPECT_EQ(ActivityLook::helperTip(h), row.stopped ? "Stopped by you" : "Working");
    }
}

TEST(ActivityPanelLook, AProcessDetailFollowsItsStatus) {
    struct Row {
        const char* status;
        bool blocked;
        const char* detail;
        const char* tip;
        bool dim, stop, danger;
        const char* symbol;
    } rows[] = {
        {"running", false, "2h 3m", "running \u00B7 187% CPU \u00B7 1.5 GB \u00B7 2h 3m", true, true, false, "terminal"},
        {"hard", false, "187% CPU", "working hard \u00B7 187% CPU \u00B7 1.5 GB \u00B7 2h 3m", false, true, true,
         "terminal"},
        {"left", false, "left running \u00B7 2h 3m", "left running \u00B7 187% CPU \u00B7 1.5 GB \u00B7 2h 3m", false,
         true, true, "exclamationmark.circle"},
        {"stopped", false, "stopped", "stopped", true, false, true, "pause.circle"},
        {"stopped", true, "blocked", "stopped", true, false, true, "pause.circle"},
        {"", false, "2h 3m", "running \u00B7 187% CPU \u00B7 1.5 GB \u00B7 2h 3m", false, true, true, "terminal"},
        {"Hard", false, "2h 3m", "running \u00B7 187% CPU \u00B7 1.5 GB \u00B7 2h 3m", false, true, true, "terminal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.status) + (row.blocked ? " blocked" : ""));
        auto p = procWith(row.status, row.blocked);
        EXPECT_EQ(ActivityLook::procDetail(p), row.detail);
        EXPECT_EQ(ActivityLook::procDetailTip(p), row.tip);
        EXPECT_EQ(ActivityLook::procDetailDim(p), row.dim);
        EXPECT_EQ(ActivityLook::stopOffered(p), row.stop);
        EXPECT_EQ(ActivityLook::stopDanger(p), row.danger);
        EXPECT_EQ(ActivityLook::procSymbol(p), row.symbol);
    }
    auto p = procWith("running");
    EXPECT_EQ(ActivityLook::blockSymbol(p), "nosign");
    EXPECT_EQ(ActivityLook::blockLabel(p), "Don't run again: Claude Code won't run Bash(npx vitest:*) in this project");
    p.blocked = true;
    EXPECT_EQ(ActivityLook::blockSymbol(p), "arrow.uturn.backward");
    EXPECT_EQ(ActivityLook::blockLabel(p), "Allow again: Claude may run Bash(npx vitest:*) again");
}

TEST(FloatingPlacement, ThePanelStaysOnTheVisibleScreenBesideTheBar) {
    // A 1920 × 1080 screen with a 32-high top panel: the visible part starts at y 32.
    const ScreenRect visible{0, 32, 1920, 1048};
    struct Row {
        const char* name;
        ScreenRect anchor;
        std::optional<ScreenRect> visible;
        ScreenPoint want;
    } rows[] = {
        {"room above: right edges in line, 6 above", {600, 700, 500, 44}, visible, {720, 234}},
        {"at the right edge: 6 inside", {1500, 700, 500, 44}, visible, {1534, 234}},
        {"at the left edge: 6 inside", {-100, 700, 300, 44}, visible, {6, 234}},
        {"near the top: 6 under the bar", {600, 100, 500, 44}, visible, {720, 150}},
        {"near the top of a short screen: on the bottom edge", {600, 100, 500, 44}, ScreenRect{0, 32, 1920, 500},
         {720, 72}},
        {"narrower than the panel and both gaps: the right edge wins", {0, 700, 300, 44}, ScreenRect{0, 0, 380, 1080},
         {-6, 234}},
        {"no screen: the anchor alone", {1700, 10, 500, 44}, std::nullopt, {1820, -456}},
        {"exactly room above", {600, 498, 500, 44}, visible, {720, 32}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FloatingPlacement::place(row.anchor, row.visible), row.want);
    }
}
