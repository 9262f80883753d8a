// The room's views on a real display: the room row that follows the room (no row for an empty
// room, "writing…" coming and going, Leave), the chips' buttons in order, a share line that opens
// its sheet and Escape that closes it, a long sheet that scrolls and a still one that shows all,
// and the share pictures, looked at in <build>/pictures.
#include "room/views/RoomViews.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/ChatPixels.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "checks/views/SharePictures.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"

namespace tarvish::test {
namespace {

// The texts of every label under the widget, in tree order.
std::vector<std::string> texts(Gtk::Widget& root) {
    std::vector<std::string> out;
    // The lambda calls itself, so it needs a named std::function captured by reference. A label is
    // recorded before its own children, and visibility is not looked at, so the text of a hidden
    // label is returned too.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) out.push_back(l->get_text());
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& text) {
    // The whole text must be equal: "Grok" is not found in a list that only holds "Grok wants to
    // add".
    return std::find(list.begin(), list.end(), text) != list.end();
}

SharedPart part(const std::string& text, std::optional<std::string> path = std::nullopt) {
    SharedPart p;
    // Each part gets a fresh id, so a test can put many parts with the same text into one sheet
    // and they stay distinct.
    p.id = Text::newUuid();
    p.by = "claude";
    p.to = "grok";
    p.text = text;
    p.path = std::move(path);
    return p;
}

// Gives each test its own chat folder, a script engine and at most one shown window. A test builds
// managed widgets, hands the outermost one to show(), and then drives them by emitting signals
// instead of moving a pointer.
class RoomViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGtk();
        // The chat folder is set through a static call and so outlives the fixture object;
        // TearDown has to set it again because the temporary folder goes away with the fixture.
        ChatFiles::useFolder(dir / "asked");
    }
    void TearDown() override {
        // The window goes first, while the engine its share lines point to still exists; the short
        // settle lets the main loop finish pending widget work before the folder changes.
        window.reset();
        settle(0.05);
        ChatFiles::useFolder("");
    }
    void show(Gtk::Widget& w) {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(700, 500);
        window->set_child(w);
        window->present();
        // Presenting only asks for the window. The main loop has to run for a while before the
        // widgets are mapped and have a size, which the snapshots and clicks in the tests count
        // on.
        settle(0.2);
    }
    TempDir dir;
    CoreEngine engine{std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"};
    // Declared last, so it is destroyed before the engine and the folder even if TearDown did not
    // get to reset it.
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(RoomViewsTest, TheRoomRowFollowsTheRoom) {
    // The room store is shared by the whole process, so a key of its own keeps this room apart
    // from those of other tests.
    const std::string key = "row-" + Text::newUuid();
    auto* row = Gtk::make_managed<RoomRow>(key, false);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(*row);
    show(*column);
    EXPECT_FALSE(row->get_visible()) << "an empty room draws no row";
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    // The column is measured, not the row: a box skips hidden children, so a natural height of 0
    // for a width of 700 shows that the row adds nothing to its parent.
    column->measure(Gtk::Orientation::VERTICAL, 700, minimum, natural, b1, b2);
    EXPECT_EQ(natural, 0) << "and takes no space";

    auto& rooms = RoomStore::shared();
    rooms.add(key, "grok", false);
    EXPECT_TRUE(runUntil([&] { return row->get_visible(); }, 30)) << "the room store's change arrives";
    EXPECT_TRUE(has(texts(*row), "In the chat:"));
    EXPECT_TRUE(has(texts(*row), "Grok"));
    EXPECT_FALSE(has(texts(*row), "writing\u2026"));
    // Unlike the row's first appearance, the label is checked with no main loop turn in between,
    // so the row must follow the writing state within the call. As texts() also sees hidden
    // labels, stopping must remove or change the label; hiding it would not pass.
    rooms.startWriting(key, "grok");
    EXPECT_TRUE(has(texts(*row), "writing\u2026"));
    rooms.stopWriting(key, "grok");
    EXPECT_FALSE(has(texts(*row), "writing\u2026"));

    auto leave = widgetsWithClass<Gtk::Button>(*row, "room-leave");
    ASSERT_EQ(leave.size(), 1u);
    EXPECT_EQ(leave[0]->get_tooltip_text(), "Grok leaves the chat");
    g_signal_emit_by_name(leave[0]->gobj(), "clicked");
    // The click empties the room before the signal returns, while the row may take some main loop
    // turns to hide, hence the wait below.
    EXPECT_TRUE(rooms.room(key).empty());
    EXPECT_TRUE(runUntil([&] { return !row->get_visible(); }, 30));
}

TEST_F(RoomViewsTest, ChipButtonsInOrderCallTheirActions) {
    AskedAnswer a;
    a.who = "grok:grok-4.7";
    // The buttons' callbacks hold a reference to this local list, so clicks may only be emitted
    // while the test body runs.
    std::vector<std::string> called;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* leave = Gtk::make_managed<LeaveChip>(a, [&] { called.push_back("stay"); }, [&] { called.push_back("let go"); });
    auto* hand = Gtk::make_managed<HandChip>(a, [&] { called.push_back("speak"); });
    box->append(*leave);
    box->append(*hand);
    show(*box);
    auto buttons = widgetsWithClass<Gtk::Button>(*leave, "room-chip-button");
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_label(), "Stay");
    EXPECT_EQ(buttons[1]->get_label(), "Let go");
    EXPECT_TRUE(has(texts(*hand), "\u270B Grok wants to add: "));
    // Each button is a capsule of the guest's chip colour under its white title (the theme's own
    // button face must not cover it).
    const std::string chip = Guest::colours(a.who).chip;
    // The first character is dropped and the rest read as base 16: "#1A2B3C" becomes 0x1A2B3C. A
    // colour that does not start with a hex digit after that character makes stoul throw and fails
    // the test.
    const auto chipRgb = Rgb::hex(static_cast<unsigned>(std::stoul(chip.substr(1), nullptr, 16)));
    for (auto* b : buttons) {
        const std::string png = dir.path() + "/chip.png";
        ASSERT_TRUE(PictureRenderer::snapshot(*b, png));
        Png shot(png);
        // A third is enough because the title and the rounded corners cover part of the button: at
        // 90 by 30 pixels, more than 900 of the 2700 must have exactly the chip's colour.
        EXPECT_GT(shot.count(chipRgb), shot.width() * shot.height() / 3) << b->get_label() << " on " << chip;
    }
    for (auto* b : buttons) g_signal_emit_by_name(b->gobj(), "clicked");
    g_signal_emit_by_name(widgetsWithClass<Gtk::Button>(*hand, "room-chip-button")[0]->gobj(), "clicked");
    // Comparing the whole list checks the order and also that each click ran its action exactly
    // once.
    EXPECT_EQ(called, (std::vector<std::string>{"stay", "let go", "speak"}));
}

TEST_F(RoomViewsTest, AShareLineOpensItsSheetAndEscapeClosesIt) {
    auto* empty = Gtk::make_managed<ShareLine>("nothing", std::vector<SharedPart>{}, false, &engine);
    SharedPart one = part("let a = 1", "src/a.ts");
    one.note = "why";
    auto* line = Gtk::make_managed<ShareLine>("Claude shared a.ts with Grok", std::vector<SharedPart>{one}, false, &engine);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->set_valign(Gtk::Align::END);
    box->append(*empty);
    box->append(*line);
    show(*box);
    EXPECT_FALSE(empty->get_tooltip_text().size());
    g_signal_emit_by_name(empty->gobj(), "clicked");
    // That nothing opens cannot be waited for, so the main loop gets a fixed time in which a
    // wrongly opened sheet would show up.
    settle(0.1);
    EXPECT_FALSE(empty->open()) << "no parts: a click does nothing";
    EXPECT_EQ(line->get_tooltip_text(), "Show what was shared");
    EXPECT_TRUE(has(texts(*line), "why")) << "a single part's note";
    g_signal_emit_by_name(line->gobj(), "clicked");
    ASSERT_TRUE(runUntil([&] { return line->open(); }, 30));
    // The sheet is looked up below the line itself, so it has to be part of the line's widget tree
    // while open.
    auto sheets = widgetsWithClass<SharedSheet>(*line, "shared-sheet");
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(has(texts(*sheets[0]), "src/a.ts \u00B7 1 line"));
    // Escape in the sheet closes it: the key as the sheet's key controller hears it.
    auto controllers = sheets[0]->observe_controllers();
    bool escaped = false;
    for (guint i = 0; i < controllers->get_n_items(); ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers->gobj(), i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
            gboolean handled = FALSE;
            // The arguments go through C varargs and must have the signal's types: key value,
            // hardware code, modifiers, then the address for the handler's answer. TRUE there
            // means the sheet took the key.
            g_signal_emit_by_name(controller, "key-pressed", GDK_KEY_Escape, 0u, GdkModifierType(0), &handled);
            escaped = handled;
        }
        // g_list_model_get_item returns a new reference, so each controller is released, whether
        // or not it was the key controller.
        g_object_unref(controller);
    }
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(runUntil([&] { return !line->open(); }, 30));
}

TEST_F(RoomViewsTest, ALongSheetScrollsAndAStillOneShowsEveryPart) {
    std::vector<SharedPart> many;
    for (int i = 0; i < 12; ++i) many.push_back(part("one\ntwo\nthree\nfour\nfive", "src/f" + std::to_string(i) + ".ts"));
    int heights[2] = {0, 0};
    for (bool still : {false, true}) {
        auto* sheet = Gtk::make_managed<SharedSheet>(many, [] {}, still, engine);
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        sheet->measure(Gtk::Orientation::VERTICAL, 520, minimum, natural, b1, b2);
        // The flag is the index: 0 holds the scrolling sheet's height, 1 the still one's.
        heights[still] = natural;
        // The sheet was never given a parent, so its reference is still floating. Sinking it and
        // then dropping it destroys the sheet; without this pair it would leak.
        g_object_ref_sink(sheet->gobj());
        g_object_unref(sheet->gobj());
    }
    // The 120 leaves room for what surrounds the scrolled parts, so the limit is 440. If the
    // scrolling sheet measured 400, the still one below would have to exceed 700.
    EXPECT_LT(heights[0], 320 + 120) << "the parts scroll within 320 points";
    EXPECT_GT(heights[1], heights[0] + 300) << "a still picture shows every part";
}

// The two pictures of the share mode: written beside the given path, looked at by hand.
TEST_F(RoomViewsTest, TheSharePicturesAreWritten) {
    const std::string png = picturesFolder() + "/share-chat.png";
    // A picture left by an earlier run would otherwise satisfy the checks below.
    std::filesystem::remove(picturesFolder() + "/share-question.png");
    // The application runs as a process of its own, with its data and home folders inside the
    // temporary folder, so it does not read or change the user's.
    auto run = Shell::runArgv({TARVISH_BUILD_DIR "/tarvish-app", "--render-share", png}, std::nullopt, std::nullopt,
                              {{"TARVISH_DIR", dir / "data"}, {"HOME", dir / "home"}}, 60);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The whole output is compared, so the order counts, and the second name is fixed: it is taken
    // from the folder of the given path, not from its file name.
    EXPECT_EQ(run.out, "wrote " + png + "\nwrote " + picturesFolder() + "/share-question.png\n");
    for (const auto& path : {png, picturesFolder() + "/share-question.png"}) {
        Png picture(path);
        ASSERT_TRUE(picture.ok()) << path;
        EXPECT_GT(picture.count(Rgb::hex(0x141518)), 1000) << path << ": the page";
    }
    EXPECT_GT(Png(png).count(Rgb::hex(0x1D1F24)), 1000) << "the sheet";
    EXPECT_GT(Png(picturesFolder() + "/share-question.png").count(Rgb::hex(0x26282E)), 1000) << "the list";
    // The chat with the question and Grok's answer beside the sheet with the shared code; the
    // bar's question with its Share and the list of what would be shared under it.
    expectMarks(Png(png),
                {{"the user's bubble", {90, 80, 480, 60}, ChatPixels::userBubble, 0.6},
                 {"Grok's answer", {750, 370, 600, 180}, near(Rgb::hex(0x333333)), 0.7},
                 {"the sheet's code", {1500, 175, 950, 250}, near(Rgb::hex(0x131417)), 0.7}},
                png);
    // Each mark is a rectangle in picture pixels, a colour and the least share of it that must
    // match: 140 by 50 is 7000 pixels, so 0.7 asks for 4900. A change to the picture's layout
    // means moving these rectangles.
    expectMarks(Png(picturesFolder() + "/share-question.png"),
                {{"the bar's Share", {1140, 70, 140, 50}, near(Rgb::hex(0xF2F2F2)), 0.7},
                 {"the list under it", {1070, 175, 580, 100}, near(Rgb::hex(0x26282E)), 0.8}},
                "share-question.png");

    // A bare file name writes the second picture in the working folder; a folder that cannot be
    // written fails the mode.
    auto bare = Shell::runArgv({TARVISH_BUILD_DIR "/tarvish-app", "--render-share", "one.png"}, dir.path(), std::nullopt,
                               {{"TARVISH_DIR", dir / "data"}, {"HOME", dir / "home"}}, 60);
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "share-question.png"));
    auto unwritable = Shell::runArgv({TARVISH_BUILD_DIR "/tarvish-app", "--render-share", "/proc/nowhere/x.png"}, std::nullopt,
                                     std::nullopt, {{"TARVISH_DIR", dir / "data"}, {"HOME", dir / "home"}}, 60);
    // Folders cannot be created under /proc, even by root, so this fails whichever user runs the
    // tests. The empty output below shows that no picture was reported as written.
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "");
}

}  // namespace
}  // namespace tarvish::test
