// The widget kit drawn on a real display: pill contents, tooltips and styles, the disabled
// look and pointer, the tool dots' limit, waveform bar heights, wrapping and fitting boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../gui/GuiSupport.hpp"
#include "BarViewSupport.hpp"
#include "bar/views/DotStack.hpp"
#include "bar/views/FitBox.hpp"
#include "bar/views/IconButton.hpp"
#include "kit/views/Pill.hpp"
#include "kit/views/Waveform.hpp"
#include "bar/views/WrapBox.hpp"
#include "kit/BarSymbols.hpp"
#include "kit/views/BarStyle.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Puts widgets on screen or measures them directly, then compares what GTK reports with fixed
// numbers and texts. InWindow gives a widget a styled, presented window for the length of a scope,
// and visibleChild searches the widget tree below it by CSS class. Checks that need a real
// allocation, such as a height or the child a FitBox picked, go through a presented window, while
// the width and wrapping checks call measure() and need none. Children are owned by the test and
// not by GTK, so the order of declaring, unparenting and destroying them matters throughout.
struct InWindow {
    Gtk::Window window;
    explicit InWindow(Gtk::Widget& child, int width = 600, int height = 100) {
        BarStyle::install();
        window.set_default_size(width, height);
        window.set_child(child);
        window.present();
        // Callers read heights and the chosen child straight after construction, so the wait for
        // the first layout has to happen here.
        settle(0.2);
    }
    ~InWindow() { window.destroy(); }
};

// Searches depth first. A direct child with the class ends the search at this level with its own
// visible flag, even when that is false; a false result from deeper down lets the search go on
// with the next sibling. No match at all also gives false, so false means hidden or absent.
bool visibleChild(Gtk::Widget& parent, const char* cssClass) {
    for (auto* c = parent.get_first_child(); c; c = c->get_next_sibling()) {
        if (c->has_css_class(cssClass)) return c->get_visible();
        if (visibleChild(*c, cssClass)) return true;
    }
    return false;
}

}  // namespace

TEST(WidgetKit, PillContentsTooltipAndDisabledLook) {
    ensureGtk();
    Gtk::Box box;
    // The last two flags are the ones checked below: the sixth shows the badge, the seventh makes
    // the pill sensitive. The two pills are opposites in both, so each check has a counterpart.
    Pill plain(Pill::Fields{"Deploy", std::nullopt, std::nullopt, PillStyle::neutral(), std::nullopt, false, true});
    Pill primary(Pill::Fields{"Save", "key", std::nullopt, PillStyle::primary(), "Saves the key", true, false});
    box.append(plain);
    box.append(primary);
    // Declared after the box and the pills, so it is destroyed before them and the window is gone
    // while its child still exists.
    InWindow w(box);
    EXPECT_EQ(plain.get_tooltip_text(), "Deploy") << "no help: the label is the tooltip";
    EXPECT_FALSE(visibleChild(plain, "pill-badge"));
    // Indexing [0] relies on the image existing even in a pill without an icon: it is hidden, not
    // left out.
    EXPECT_EQ(all<Gtk::Image>(plain)[0]->get_visible(), false);
    EXPECT_EQ(primary.get_tooltip_text(), "Saves the key");
    EXPECT_TRUE(visibleChild(primary, "pill-badge"));
    EXPECT_TRUE(primary.has_css_class("pill-primary"));
    EXPECT_EQ(all<Gtk::Image>(primary)[0]->get_icon_name(), "tarvish-key-symbolic");
    EXPECT_FALSE(primary.get_sensitive());
    EXPECT_FALSE(primary.get_cursor()) << "a disabled button never shows the pointing hand";
    ASSERT_TRUE(plain.get_cursor());
    EXPECT_EQ(plain.get_cursor()->get_name(), "pointer");
    // Read from the allocation, so it means something only because the pill has been shown in a
    // window.
    EXPECT_EQ(plain.get_height(), 32);
    // Primary pills are wider for the same label: 18 points of padding instead of 13.
    Pill a(Pill::Fields{"Same", std::nullopt, std::nullopt, PillStyle::primary(), std::nullopt, false, true});
    Pill b(Pill::Fields{"Same", std::nullopt, std::nullopt, PillStyle::quiet(), std::nullopt, false, true});
    int am, an, bm, bn, x1, x2;
    a.measure(Gtk::Orientation::HORIZONTAL, -1, am, an, x1, x2);
    b.measure(Gtk::Orientation::HORIZONTAL, -1, bm, bn, x1, x2);
    // Padding counts on both sides: 2 * (18 - 13) = 10. The comparison is "at least", so a further
    // difference between the two styles does not break it.
    EXPECT_GE(an - bn, 10);
    // Sets the same pill again with only the last flag changed, which shows that set() brings back
    // both sensitivity and the pointer on a live widget.
    primary.set(Pill::Fields{"Save", "key", std::nullopt, PillStyle::primary(), "Saves the key", true, true});
    EXPECT_TRUE(primary.get_sensitive());
    EXPECT_TRUE(primary.get_cursor());
}

TEST(WidgetKit, ToolDotsShowAtMostFiveAndWaveformBarsHaveAFloor) {
    ensureGtk();
    DotStack dots;
    // Seven go in and five are kept, then an empty list must clear them again instead of leaving
    // the old dots.
    dots.set({"#1", "#2", "#3", "#4", "#5", "#6", "#7"});
    EXPECT_EQ(dots.shown().size(), 5u);
    dots.set({});
    EXPECT_TRUE(dots.shown().empty());
    EXPECT_EQ(dots.get_tooltip_text(), "Your tools");
    EXPECT_EQ(Waveform::barHeight(0), 3);
    EXPECT_EQ(Waveform::barHeight(-1), 3);
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through;
    // it has to land on the floor of 3 like zero and negative levels.
    EXPECT_EQ(Waveform::barHeight(std::numeric_limits<float>::quiet_NaN()), 3);
    EXPECT_EQ(Waveform::barHeight(1), 30);
    // Half of the full height 30, well above the floor, so the floor is a minimum and not an
    // amount added to the height.
    EXPECT_EQ(Waveform::barHeight(0.5f), 15);
}

TEST(WidgetKit, WrapBoxWrapsAndFitBoxFallsBackWhenTooNarrow) {
    ensureGtk();
    WrapBox wrap(8, true);
    // The unique_ptrs keep the buttons alive; the wrap box only becomes their GTK parent.
    std::vector<std::unique_ptr<IconButton>> buttons;
    for (int i = 0; i < 6; ++i) {
        buttons.push_back(std::make_unique<IconButton>("xmark", "b"));
        // A null sibling inserts at the end, so the buttons stand in the order they were made.
        gtk_widget_insert_before(GTK_WIDGET(buttons.back()->gobj()), GTK_WIDGET(wrap.gobj()), nullptr);
    }
    int min, nat, b1, b2;
    // Asks for the height needed at a given width, so no window is needed to test the wrapping.
    wrap.measure(Gtk::Orientation::VERTICAL, 1000, min, nat, b1, b2);
    EXPECT_EQ(nat, 32) << "one line when wide";
    wrap.measure(Gtk::Orientation::VERTICAL, 80, min, nat, b1, b2);
    // Six buttons at two per line make three lines with two gaps: 96 + 16 = 112.
    EXPECT_EQ(nat, 32 * 3 + 8 * 2) << "two per line at 80 points";
    // The buttons were parented by hand, so they are taken out by hand before the vector destroys
    // them.
    for (auto& b : buttons) b->unparent();

    FitBox fit;
    Gtk::Label wide("a question that is long enough to need a lot of room on one line");
    Gtk::Label narrow("short");
    // The order of insertion decides the meaning of showsFirst(): the wide label goes in first and
    // is the preferred one, the narrow one is the fallback.
    gtk_widget_insert_before(GTK_WIDGET(wide.gobj()), GTK_WIDGET(fit.gobj()), nullptr);
    gtk_widget_insert_before(GTK_WIDGET(narrow.gobj()), GTK_WIDGET(fit.gobj()), nullptr);
    {
        InWindow w(fit, 900, 60);
        EXPECT_TRUE(fit.showsFirst());
    }
    {
        Gtk::Window small;
        // A widget can have only one parent, so the box must be free of the first window before
        // the second takes it.
        fit.unparent();
        small.set_default_size(120, 60);
        small.set_child(fit);
        small.present();
        settle(0.2);
        EXPECT_FALSE(fit.showsFirst());
        // The box lives on the test's stack and outlives this window, so it is detached before the
        // window is destroyed.
        small.unset_child();
        small.destroy();
    }
    wide.unparent();
    narrow.unparent();
}

// GTK recolours a symbolic icon only when it comes from a theme folder: a loose file of the
// search path was drawn in its written dark grey whatever the button's colour.
TEST(WidgetKit, OurSymbolsAreRecolouredSymbolicIcons) {
    ensureGtk();
    BarStyle::install();
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (const auto& s : BarSymbols::shippedSymbols()) {
        SCOPED_TRACE(s);
        // GTK answers an unknown name with its missing-image icon and not with null, so the path
        // check below is what shows that the icon found is one of ours.
        auto icon = theme->lookup_icon(BarSymbols::iconName(s), 16);
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->is_symbolic());
        auto file = icon->get_file();
        ASSERT_TRUE(file);
        EXPECT_NE(file->get_path().find("/resources/icons/"), std::string::npos);
    }
}
