// Pictures of the bar in each of its states, drawn by the picture machinery from a live bar
// controller over the shipped core script (one tab in a world of real stores, with fakes of the
// tab requests and the services, and the real activity monitor behind the pill), each checked for its size and the colours that
// make that state (kept in the build folder as bar-<state>.png to be looked at).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../sessions/SessionWorld.hpp"
#include "../../support/ProjectDir.hpp"
#include "../../support/StateSupport.hpp"
#include "activity/ActivityMonitor.hpp"
#include "bar/views/BarView.hpp"
#include "core/BarModel.hpp"
#include "platform/views/PictureRenderer.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

Rgb hex(unsigned v) { return Rgb::hex(v); }

// Fills the fields that the pictures do not vary (key, kind and source) with fixed values, so a
// test names just what is drawn or acted on.
BarItem item(const std::string& id, const std::string& label, JSONValue action, const std::string& icon,
             const std::string& target = "") {
    BarItem i;
    i.id = id;
    i.key = "k";
    i.label = label;
    i.icon = icon;
    i.target = target;
    i.action = std::move(action);
    i.kind = "contextual";
    i.source = "test";
    return i;
}

// Gives each test its own world with one open session. Tests change model or ui, publish model
// through setModel, and call draw, which builds a new bar from the current state.
class BarPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGtk();
        // With animations on, a picture could catch a widget halfway through a transition, and its
        // colours would not match.
        Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
        std::error_code ec;
        // Buttons and settings left by an earlier run would alter the row. The error_code
        // overloads keep a missing file or folder from throwing.
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
        world = std::make_unique<SessionWorld>(shippedScript());
        world->tools.tools.set(world->engine.tools());  // the catalogue, as the application loads it
        session = world->open(project.path());
        ui = world->table.ui(session->id);
        // These two tools provide the dots whose colours the idle and tool pictures look for.
        world->tools.enabledTools.set({"git", "npm"});
        model.sessionId = session->id;
        model.pinned = {item("b:1", "Deploy", JSONValue::object({{"type", "runCommand"}, {"command", "make deploy"}}),
                             "deploy", "make deploy")};
        model.contextual = {
            item("c:1", "Open localhost:3000", JSONValue::object({{"type", "openUrl"}, {"url", "http://localhost:3000"}}),
                 "link", "http://localhost:3000"),
            item("c:2", "Open README.md", JSONValue::object({{"type", "openFile"}}), "file", "README.md")};
        setModel();
    }
    // Goes from the dependents inwards: ui is released first, the session is closed while its
    // world still exists, then the world goes, and drain runs what is left on the main queue. The
    // check covers a SetUp that stopped before a session was opened.
    void TearDown() override {
        ui.reset();
        if (session) world->close(*session);
        session.reset();
        world.reset();
        MainQueue::drain();
    }
    void setModel() {
        settle(0.1);  // the script's own refreshes first, so they do not replace this bar
        // Copies the whole map, replaces this session's entry and sets the map again, so the
        // change is published and other sessions' bars are kept.
        auto bars = world->table.bars.get();
        bars[session->id] = model;
        world->table.bars.set(bars);
    }
    // Draws the live bar at this size; the picture is kept as build/bar-<name>.png.
    std::unique_ptr<Png> draw(const std::string& name, int width = 1000, int height = BarView::rowHeight,
                                  bool stacked = false) {
        std::string path = std::string(TARVISH_BUILD_DIR) + "/bar-" + name + ".png";
        // Without this, a failed render could pass on the picture left by an earlier run.
        std::remove(path.c_str());
        auto* bar = Gtk::make_managed<BarView>(world->context, ActivityMonitor::shared(), ui, stacked, true);
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. The ok() check below therefore guards the size and pixel checks by
        // hand.
        EXPECT_TRUE(PictureRenderer::render(bar, width, height, path));
        auto p = std::make_unique<Png>(path);
        EXPECT_TRUE(p->ok());
        if (p->ok()) {
            // The file is larger than the layout by the renderer's scale, so counts are in file
            // pixels, not layout units.
            EXPECT_EQ(p->width(), width * PictureRenderer::scale);
            EXPECT_EQ(p->height(), height * PictureRenderer::scale);
            EXPECT_EQ(p->at(2, 2), hex(0x202020)) << "the bar's charcoal";
        }
        return p;
    }

    // Declared first and so destroyed last, after the world that opened a session on its folder.
    ProjectDir project;
    std::unique_ptr<SessionWorld> world;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    // The test's own copy of the bar; edits to it reach the screen only through setModel.
    BarModel model;
};

// Enough pixels of a colour to be a drawn part, not an edge.
constexpr int aPill = 200;

}  // namespace

// The states follow one another on the same session, so a block either undoes its state at its end
// or leaves it for the next block to replace. The traces name the state in a failure message.
TEST_F(BarPicturesTest, EachStateOfTheRow) {
    {
        SCOPED_TRACE("idle");
        auto p = draw("idle");
        EXPECT_GT(p->count(hex(0x2A3152)), aPill) << "New Button";
        EXPECT_GT(p->count(hex(0x343434)), aPill) << "tool dots and the pinned pill";
        // Counts are of pixels that match a colour, so small or thin parts need lower limits than
        // a pill: 20 for a dot, 50 for a dashed line.
        EXPECT_GT(p->count(hex(0xF05032)), 20) << "git's dot";
        EXPECT_GT(p->count(hex(0x2C2C2C)), aPill) << "the attach and dismiss buttons";
        EXPECT_GT(p->count(hex(0x4E4E4E)), 50) << "the suggestion's dashed border";
    }
    {
        SCOPED_TRACE("tool");
        ui->setMode(SessionUI::Mode::tool("npm"));
        auto p = draw("tool");
        EXPECT_GT(p->count(hex(0x3D3D3D)), aPill) << "the tool's own pill, selected";
        // Three times the limit, 600 pixels, because one pill of this colour would not show that a
        // row of presets was drawn.
        EXPECT_GT(p->count(hex(0x343434)), aPill * 3) << "npm's presets";
        EXPECT_GT(p->count(hex(0xCB3837)), 20) << "npm's dot";
    }
    {
        SCOPED_TRACE("action");
        // Replaces the tool mode set above, so that mode needs no reset of its own.
        ui->setMode(SessionUI::Mode::forAction(SessionUI::ActionContext{
            item("p:npm.test", "Test", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}}), "checkmark"),
            ""}));
        ui->error.set("npm test failed (exit 1)");
        auto p = draw("action");
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "the call to action";
        EXPECT_GT(p->count(hex(0x2C2C2C)), aPill) << "Cancel";
        // Half the limit, 100 pixels, since the circle is smaller than a pill.
        EXPECT_GT(p->count(hex(0x343434)), aPill / 2) << "the action's icon circle";
        // Returns to the plain row, so the proposal is presented over idle and not over a
        // half-finished action.
        ui->setMode(SessionUI::Mode::idle());
    }
    {
        SCOPED_TRACE("proposal");
        Proposal proposal;
        proposal.id = "p1";
        proposal.button = JSONValue::object({{"label", "Run e2e"}, {"icon", "rocket"}});
        // The reply does nothing because only the drawing is tested, but rejectProposal below
        // still has something it can call.
        proposal.reply = [](std::optional<std::string>) {};
        proposal.src = "session";
        ui->present(proposal);
        auto p = draw("proposal");
        EXPECT_GT(p->count(hex(0x3D3D3D)), aPill) << "the proposed button";
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "Confirm";
        ui->rejectProposal();
    }
    {
        SCOPED_TRACE("batch");
        // Two entries, to match the count in the "Turn on 2" label. The empty reply again stands
        // for an asker that ignores the result.
        ui->presentBatch({JSONValue::object({{"id", "a"}, {"button", JSONValue::object({{"label", "A"}})}}),
                          JSONValue::object({{"id", "b"}, {"button", JSONValue::object({{"label", "B"}})}})},
                         JSONValue(JSONValue::Array{}), [](std::optional<std::string>) {}, JSONValue(), "session");
        auto p = draw("batch");
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "Turn on 2";
        EXPECT_GT(p->count(hex(0x343434)), aPill / 2) << "the bolt's circle";
        ui->cancelBatch();
    }
    {
        SCOPED_TRACE("question");
        // The first option is drawn light and the two others grey, which is why the grey limit is
        // doubled to 400.
        ui->putQuestion({"Deploy to production now?", {"Yes, deploy", "Not now", "Ask me later"}},
                        [](std::optional<std::string>) {});
        auto p = draw("question");
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "the first option";
        EXPECT_GT(p->count(hex(0x2C2C2C)), aPill * 2) << "the other options";
        EXPECT_GT(p->count(hex(0xC8F6FF)), 10) << "the avatar's eyes";
        // Ends the question without a choice, so the takeover that follows is not drawn together
        // with it.
        ui->answer(std::nullopt);
    }
    {
        SCOPED_TRACE("takeover");
        Takeover t;
        t.id = "t:perm";
        t.kind = "permission";
        t.question = "Allow Claude to run rm -rf build?";
        t.cta = "Allow";
        t.items = {item("t:perm:1", "Allow", JSONValue::object({{"type", "sendKeys"}}), "shield", "rm -rf build")};
        // A takeover is part of the bar model and not of ui, so it shows only after setModel has
        // published it.
        model.takeover = t;
        setModel();
        auto p = draw("takeover");
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "Allow";
        EXPECT_GT(p->count(hex(0x2C2C2C)), aPill) << "Cancel";
        // A count of zero proves absence: this is the New Button colour that the idle picture had
        // to contain.
        EXPECT_EQ(p->count(hex(0x2A3152)), 0) << "the default row gave way";
    }
    {
        SCOPED_TRACE("env takeover");
        Takeover t;
        t.id = "t:env";
        t.kind = "env";
        t.question = "Add your OpenAI key?";
        t.cta = "Save";
        t.detail = "Saved to .env.local";
        t.items = {item("t:env:1", "Add OPENAI_API_KEY",
                        JSONValue::object({{"type", "envValue"}, {"name", "OPENAI_API_KEY"}}), "key")};
        // Overwrites the permission takeover, which the block above left in the model.
        model.takeover = t;
        setModel();
        // Save takes its light colour only when there is text in the field, so the check below
        // needs a value here.
        ui->secret.set("sk-abc");
        auto p = draw("env");
        // The field is far wider than a pill, hence a limit of 1000 pixels.
        EXPECT_GT(p->count(hex(0x1B1B1B)), aPill * 5) << "the secret field";
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "Save, enabled once typed";
        // Removed and published again, so the listening picture is drawn without a takeover in the
        // model.
        model.takeover.reset();
        setModel();
    }
    {
        SCOPED_TRACE("listening");
        ui->listening.set(true);
        // Levels from 0.1 to 1.0, so that quiet and loud values are both drawn.
        ui->levels.set({0.1f, 0.3f, 0.6f, 0.9f, 0.5f, 0.2f, 0.7f, 1.0f, 0.4f});
        ui->transcript.set("make the deploy button blue");
        auto p = draw("listening");
        EXPECT_GT(p->count(hex(0xE5484D)), aPill) << "the microphone";
        EXPECT_GT(p->count(hex(0xF2F2F2)), aPill) << "send";
        ui->listening.set(false);
    }
}

// Measures the stacked bar at a fixed width first, then draws it at the height it asked for, so
// nothing is cut off at the bottom.
TEST_F(BarPicturesTest, NarrowBarStacksIntoACard) {
    // One more pill on top of the fixture's pinned and suggested ones, to help fill more than one
    // line at this width.
    model.pinned.push_back(item("b:2", "Logs", JSONValue::object({{"type", "runCommand"}}), "logs"));
    setModel();
    auto* bar = Gtk::make_managed<BarView>(world->context, ActivityMonitor::shared(), ui, true, true);
    int min, nat, b1, b2;
    // Asks for the height that goes with a width of 380; the natural height, nat, is then both
    // checked and used for the picture.
    bar->measure(Gtk::Orientation::VERTICAL, 380, min, nat, b1, b2);
    EXPECT_GT(nat, 2 * BarView::rowHeight) << "the pills wrap onto several lines";
    std::string path = std::string(TARVISH_BUILD_DIR) + "/bar-stacked.png";
    // ASSERT works here, unlike in draw, because a test body returns void; a failed render ends
    // the test before the file is read.
    ASSERT_TRUE(PictureRenderer::render(bar, 380, nat, path));
    Png p(path);
    ASSERT_TRUE(p.ok());
    // The 380 wide layout at two file pixels per unit.
    EXPECT_EQ(p.width(), 760);
    EXPECT_GT(p.count(hex(0x2A3152)), aPill);
    EXPECT_GT(p.count(hex(0x343434)), aPill) << "Speak, last";
}
