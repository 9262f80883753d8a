// The activity panel on a real display: the empty panel, which buttons each row offers and what
// they run, rows kept in place while the snapshot renews, the header's close button, and the
// --render-activity pictures (looked at by hand; a few pixels checked here).
#include <gtest/gtest.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "activity/views/ActivityPanelView.hpp"
#include "activity/views/ActivityWidgets.hpp"
#include "activity/views/WhyButton.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

struct Shown {
    explicit Shown(Gtk::Widget* content, int width = 380) {
        ensureGtk();
        window = new Gtk::Window();
        window->set_default_size(width, 700);
        window->set_child(*content);
        window->present();
        runUntil([content] { return content->get_width() > 0; });
        settle(0.1);
    }
    ~Shown() {
        window->destroy();
        delete window;
    }
    Gtk::Window* window;
};

ActivityExplain::Ran never(const std::string&, const std::string&, const std::optional<std::string>&) {
    return {"", true};
}

template <typename W>
std::vector<W*> all(Gtk::Widget& root) {
    std::vector<W*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* typed = dynamic_cast<W*>(&w)) out.push_back(typed);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

bool shownInTree(Gtk::Widget& w) {
    for (Gtk::Widget* p = &w; p; p = p->get_parent())
        if (!p->get_visible()) return false;
    return true;
}

// The shown round buttons with this tooltip.
std::vector<PillIconButton*> buttons(Gtk::Widget& root, const std::string& label) {
    std::vector<PillIconButton*> out;
    for (auto* b : all<PillIconButton>(root))
        if (b->label() == label && shownInTree(*b) && !dynamic_cast<WhyButton*>(b)) out.push_back(b);
    return out;
}

std::vector<std::string> shownTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    for (auto* l : all<Gtk::Label>(root))
        if (shownInTree(*l)) out.push_back(l->get_text());
    return out;
}

// A click as the pointer makes it (activate() on a button waits for its press animation).
void click(Gtk::Button* button) { g_signal_emit_by_name(button->gobj(), "clicked"); }

bool has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

}  // namespace

TEST(ActivityPanelView, AnEmptySnapshotSaysNoClaudeIsRunning) {
    ensureGtk();
    ActivityExplain explain(never);
    auto* panel = Gtk::make_managed<ActivityPanelView>(ActivitySnapshot::empty(), false, true, ActivityActions{}, explain);
    Shown shown(panel);
    const auto texts = shownTexts(*panel);
    EXPECT_EQ(texts, (std::vector<std::string>{ActivityPanelView::emptyText, ActivityPanelView::footnote}));
    EXPECT_EQ(panel->closeButton(), nullptr);
}

TEST(ActivityPanelView, EachRowOffersItsButtonsAndRunsTheActions) {
    ensureGtk();
    ActivityExplain explain(never);
    std::vector<std::string> ran;
    ActivityActions actions;
    actions.stop = [&ran](const ActivityProc& p) { ran.push_back("stop " + p.key); };
    actions.stopAll = [&ran](const ActivityClaude& c) { ran.push_back("stopAll " + c.id); };
    actions.block = [&ran](const ActivityProc& p, bool add) { ran.push_back((add ? "block " : "allow ") + p.key); };
    actions.stopHelper = [&ran](const ActivityClaude& c, const ActivityHelper& h) {
        ran.push_back("stopHelper " + c.id + " " + h.id);
    };
    bool closed = false;
    actions.close = [&closed] { closed = true; };
    auto* panel = Gtk::make_managed<ActivityPanelView>(ActivitySnapshot::sample(), true, true, actions, explain);
    Shown shown(panel);

    // The sample: Claude "a" at work with two helpers and three processes (one hard, one running,
    // one blocked and stopped); Claude "b" finished with one left running.
    const auto texts = shownTexts(*panel);
    for (const char* t : {"Activity", "tarvish-site", "billing-api", "Finished \u00B7 1 thing still running",
                          "Fix the flaky checkout test", "looping?", "npx vitest --watch", "180% CPU", "blocked",
                          "left running \u00B7 1h 6m", ActivityPanelView::footnote})
        EXPECT_TRUE(has(texts, t)) << t;
    EXPECT_FALSE(has(texts, ActivityPanelView::emptyText));

    // Two processes of "a" are not stopped: "stop everything" is offered for "a" only.
    auto stopAll = buttons(*panel, "Stop everything it started");
    ASSERT_EQ(stopAll.size(), 1u);
    click(stopAll[0]);
    // Stop on the hard, the running and the left process; none on the stopped one.
    auto stops = buttons(*panel, "Stop");
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_TRUE(stops[0]->has_css_class("danger")) << "hard";
    EXPECT_FALSE(stops[1]->has_css_class("danger")) << "running";
    EXPECT_TRUE(stops[2]->has_css_class("danger")) << "left";
    for (auto* b : stops) click(b);
    click(buttons(*panel, "Don't run again: Claude Code won't run Bash(npx vitest:*) in this project")[0]);
    click(buttons(*panel, "Allow again: Claude may run Bash(tsc:*) again")[0]);
    auto helperStops = buttons(*panel, "Stop this helper");
    ASSERT_EQ(helperStops.size(), 2u);
    EXPECT_TRUE(helperStops[0]->has_css_class("danger")) << "the looping helper's stop is red";
    EXPECT_FALSE(helperStops[1]->has_css_class("danger"));
    click(helperStops[1]);
    EXPECT_EQ(ran, (std::vector<std::string>{"stopAll a", "stop 1", "stop 2", "stop 4", "block 1", "allow 3",
                                             "stopHelper a h2"}));
    ASSERT_NE(panel->closeButton(), nullptr);
    click(panel->closeButton());
    EXPECT_TRUE(closed);
}

TEST(ActivityPanelView, ShownRowsAreReadAndTheirButtonsPressedByText) {
    ensureGtk();
    ActivityExplain explain(never);
    std::vector<std::string> ran;
    ActivityActions actions;
    actions.stop = [&ran](const ActivityProc& p) { ran.push_back("stop " + p.key); };
    actions.block = [&ran](const ActivityProc& p, bool add) { ran.push_back((add ? "block " : "allow ") + p.key); };
    actions.stopHelper = [&ran](const ActivityClaude& c, const ActivityHelper& h) {
        ran.push_back("stopHelper " + c.id + " " + h.id);
    };
    ActivitySnapshot snap = ActivitySnapshot::sample();
    snap.claudes[0].helpers[1].stopped = true;
    auto* panel = Gtk::make_managed<ActivityPanelView>(snap, false, true, actions, explain);
    Shown shown(panel);

    // Every row in the order drawn, with the buttons on the screen.
    const std::string why = "What's this?";
    struct Expected {
        std::string kind, text, detail;
        std::vector<std::string> buttons;
    };
    const std::vector<Expected> expected = {
        {"claude", "tarvish-site", "Edited page.tsx", {"Stop everything it started"}},
        {"helper", "Fix the flaky checkout test", "looping?", {why, "Stop this helper"}},
        {"helper", "Look up the Stripe webhook docs", "stopped", {}},
        {"process", "npx vitest --watch", "180% CPU", {"Don't run again: Claude Code won't run Bash(npx vitest:*) in this project", why, "Stop"}},
        {"process", "next dev", "", {"Don't run again: Claude Code won't run Bash(next dev:*) in this project", why, "Stop"}},
        {"process", "tsc --watch", "blocked", {"Allow again: Claude may run Bash(tsc:*) again", why}},
        {"claude", "billing-api", "Finished \u00B7 1 thing still running", {}},
        {"process", "node server.js", "left running \u00B7 1h 6m", {"Don't run again: Claude Code won't run Bash(node server.js:*) in this project", why, "Stop"}},
    };
    const auto rows = panel->shownRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
        EXPECT_EQ(rows[i].text, expected[i].text) << i;
        if (!expected[i].detail.empty()) {
            EXPECT_EQ(rows[i].detail, expected[i].detail) << i;
        }
        EXPECT_EQ(rows[i].labels, expected[i].buttons) << rows[i].text;
    }
    EXPECT_EQ(panel->shownJSON()["rows"]->arrayItems()->size(), expected.size());
    EXPECT_EQ(panel->shownJSON().boolAt("shown"), true);

    // A press names the row by the start of its text and the button by the start of its label.
    struct Press {
        std::string row, button;
        bool pressed;
    };
    const std::vector<Press> presses = {
        {"next", "Stop", true},  {"tsc", "Allow again", true},  {"Fix the flaky", "Stop this helper", true},
        {"tsc", "Stop", false},  {"Look up", "Stop", false},    {"nothing here", "Stop", false},
        {"npx", "Pause", false},
    };
    for (const auto& p : presses) EXPECT_EQ(panel->press(p.row, p.button), p.pressed) << p.row << " / " << p.button;
    EXPECT_EQ(ran, (std::vector<std::string>{"stop 2", "allow 3", "stopHelper a h1"}));

    // Off the screen nothing is offered and nothing is pressed.
    shown.window->set_visible(false);
    settle(0.1);
    EXPECT_EQ(panel->shownJSON().boolAt("shown"), false);
    for (const auto& row : panel->shownRows()) EXPECT_TRUE(row.labels.empty()) << row.text;
    EXPECT_FALSE(panel->press("next", "Stop"));
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ActivityPanelView, RowsKeepTheirPlaceAndOpenCardWhileTheSnapshotRenews) {
    ensureGtk();
    ActivityExplain explain(never);
    ActivitySnapshot snap = ActivitySnapshot::sample();
    auto* panel = Gtk::make_managed<ActivityPanelView>(snap, false, true, ActivityActions{}, explain);
    Shown shown(panel);
    auto whys = all<WhyButton>(*panel);
    ASSERT_EQ(whys.size(), 6u) << "two helpers and four processes";
    WhyButton* first = nullptr;
    for (auto* w : whys)
        if (w->key() == "p:1") first = w;
    ASSERT_NE(first, nullptr);
    explain.setState("p:1", ActivityExplain::State::answer("It watches files. It's safe to stop.", true));
    click(first);
    EXPECT_EQ(explain.open.get(), std::optional<std::string>("p:1"));
    runUntil([first] { return first->popover().get_visible(); }, 30);
    EXPECT_TRUE(first->popover().get_visible());

    // New figures, the helper gone, a new process first: the open card's button is the same one.
    snap.claudes[0].procs[0].cpu = 250;
    snap.claudes[0].helpers.erase(snap.claudes[0].helpers.begin());
    ActivityProc added = snap.claudes[0].procs[1];
    added.key = "9";
    added.shortCommand = "vite build";
    snap.claudes[0].procs.insert(snap.claudes[0].procs.begin(), added);
    panel->setSnapshot(snap);
    settle(0.1);
    whys = all<WhyButton>(*panel);
    EXPECT_EQ(whys.size(), 6u);
    EXPECT_NE(std::find(whys.begin(), whys.end(), first), whys.end());
    EXPECT_TRUE(first->popover().get_visible());
    EXPECT_TRUE(has(shownTexts(*panel), "250% CPU"));
    EXPECT_FALSE(has(shownTexts(*panel), "Fix the flaky checkout test"));
    // The processes in the new order.
    std::vector<std::string> order;
    for (auto* w : all<WhyButton>(*panel))
        if (w->key().rfind("p:", 0) == 0) order.push_back(w->key());
    EXPECT_EQ(order, (std::vector<std::string>{"p:9", "p:1", "p:2", "p:3", "p:4"}));

    // A second click on the same button closes the card.
    click(first);
    EXPECT_EQ(explain.open.get(), std::nullopt);
    runUntil([first] { return !first->popover().get_visible(); }, 30);
}

TEST(ActivityPanelView, TheCardShowsAskingAnswerOrFailure) {
    ensureGtk();
    struct Row {
        const char* name;
        std::optional<ActivityExplain::State> state;
        bool stop, block;
        std::vector<std::string> texts;
        std::vector<std::string> buttons;
    } rows[] = {
        {"not asked yet", std::nullopt, true, true, {"What's this?", "Asking Haiku\u2026"}, {}},
        {"asking", ActivityExplain::State::asking(), true, true, {"What's this?", "Asking Haiku\u2026"}, {}},
        {"failed", ActivityExplain::State::failed("No answer came back."), true, true,
         {"What's this?", "No answer came back."}, {}},
        {"safe with both", ActivityExplain::State::answer("Safe.", true), true, true, {"What's this?", "Safe."},
         {"Stop", "Don't run again"}},
        {"safe with block only", ActivityExplain::State::answer("Safe.", true), false, true,
         {"What's this?", "Safe."}, {"Don't run again"}},
        {"safe with neither", ActivityExplain::State::answer("Safe.", true), false, false, {"What's this?", "Safe."}, {}},
        {"not safe", ActivityExplain::State::answer("Careful.", false), true, true, {"What's this?", "Careful."}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::function<void()> stop, block;
        if (row.stop) stop = [] {};
        if (row.block) block = [] {};
        auto* card = Gtk::make_managed<WhyCard>(row.state, stop, block, [] {});
        Shown shown(card, WhyCard::width);
        EXPECT_EQ(shownTexts(*card), [&] {
            auto t = row.texts;
            t.insert(t.end(), row.buttons.begin(), row.buttons.end());
            return t;
        }());
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        card->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, b1, b2);
        EXPECT_EQ(natural, WhyCard::width) << "padding included";
    }
}

TEST(ActivityWidgets, TheBubbleIsIndentedAndTallerForAClaude) {
    ensureGtk();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* strong = Gtk::make_managed<ActivityBubble>("#7FB58A", true);
    auto* light = Gtk::make_managed<ActivityBubble>("not a colour", false);
    column->append(*strong);
    column->append(*light);
    Shown shown(column);
    EXPECT_EQ(strong->get_height(), ActivityBubble::strongHeight);
    EXPECT_EQ(light->get_height(), ActivityBubble::lightHeight);
    double x = 0, y = 0;
    ASSERT_TRUE(light->translate_coordinates(*column, 0, 0, x, y));
    EXPECT_EQ(x, ActivityBubble::indent);
    ASSERT_TRUE(strong->translate_coordinates(*column, 0, 0, x, y));
    EXPECT_EQ(x, 0);
}

TEST(ActivityPicture, TheModeDrawsThePanelAndItsOpenCard) {
    TempDir dir;
    for (const bool explained : {false, true}) {
        const std::string png = picturesFolder() + (explained ? "/activity-explain.png" : "/activity.png");
        std::filesystem::remove(png);
        std::vector<std::string> argv{TARVISH_BUILD_DIR "/tarvish-app", "--render-activity", png};
        if (explained) argv.push_back("explain");
        auto run = Shell::runArgv(argv, std::nullopt, std::nullopt,
                                  {{"TARVISH_DIR", dir / "data"}, {"HOME", dir / "home"}}, 60);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "wrote " + png + "\n");
        Png picture(png);
        ASSERT_TRUE(picture.ok()) << png;
        EXPECT_EQ(picture.width(), (380 + 2 * 16) * 2);
        EXPECT_GT(picture.count(Rgb::hex(0x141414)), 10000) << "the ground";
        EXPECT_GT(picture.count(Rgb::hex(0x1C1C1C)), 10000) << "the panel";
        // The What's-this card's fill shows only with the card open.
        EXPECT_EQ(picture.count(Rgb::hex(0x2A2A2E)) > 1000, explained) << png;
        // The first Claude's green bubble with its red Stop, at the panel's top; the card opens
        // under the test runner's row, where the next row stands without it.
        expectMarks(picture,
                    {{"the Claude's green bubble", {90, 145, 40, 60}, near(Rgb::hex(0x2C352E)), 0.7},
                     {"its Stop", {715, 165, 30, 25}, near(Rgb::hex(0x5A2E2C)), 0.5},
                     {"the open card", {110, 480, 620, 250}, near(Rgb::hex(0x2A2A2E), 0), explained ? 0.6 : 0,
                      explained ? 1 : 0.05}},
                    png);
    }
}
