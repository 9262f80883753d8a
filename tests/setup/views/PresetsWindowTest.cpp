// Tools & Presets on the display: the window shows the first tool's buttons, a label typed into
// a row is stored keystroke by keystroke while the same text box keeps its text and cursor, a
// switch turns a tool on, the window goes without a GTK critical warning, and a picture is kept
// in <build>/pictures/ for review. The window edits a tool catalogue of its own over the shipped
// core script's tools.
#include "setup/views/PresetsWindow.hpp"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

#include "../../gui/GuiSupport.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/views/PictureRenderer.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

template <typename W>
std::vector<W*> all(Gtk::Widget& root) {
    std::vector<W*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* t = dynamic_cast<W*>(&w)) out.push_back(t);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

// Counts GTK's critical warnings (a widget used after GTK let it go) while it lives.
class Criticals {
public:
    Criticals() : handler_(g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, count, &seen_)) {}
    ~Criticals() { g_log_remove_handler("Gtk", handler_); }
    int seen() const { return seen_; }

private:
    static void count(const gchar*, GLogLevelFlags, const gchar* message, gpointer seen) {
        ++*static_cast<int*>(seen);
        ADD_FAILURE() << message;
    }
    int seen_ = 0;
    guint handler_;
};

}  // namespace

TEST(PresetsWindow, TypingKeepsTheRowAndSwitchesStore) {
    ensureGtk();
    Criticals criticals;
    CoreEngine engine(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js");
    ToolCatalog tools(engine);
    tools.tools.set(engine.tools());
    std::vector<bool> edits;  // after each edit the owner writes the settings (true: the tool choice changed)
    tools.edited.connect([&](bool choiceChanged) { edits.push_back(choiceChanged); });
    // The window holds the catalogue: it goes first, also when an assertion ends the test early.
    struct TakeDown {
        ~TakeDown() { PresetsWindow::destroy(); }
    } takeDown;
    PresetsWindow::show(tools);
    auto* window = PresetsWindow::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(std::string(window->get_title()), "Tools & Presets");
    settle(0.3);
    const std::string first = tools.tools.get().front().id;
    auto entries = all<Gtk::Entry>(*window->get_child());
    ASSERT_GE(entries.size(), 3u) << "the first tool's buttons, then the new button's two fields";
    Gtk::Entry* row = entries[0];
    row->set_text("Renamed");
    row->set_position(3);
    settle(0.1);
    auto stored = tools.presetOverrides.get()[first];
    ASSERT_TRUE(stored && stored->arrayItems());
    EXPECT_EQ((*stored->arrayItems())[0].stringAt("label"), "Renamed");
    EXPECT_EQ(all<Gtk::Entry>(*window->get_child())[0], row) << "updated in place";
    EXPECT_EQ(row->get_position(), 3);
    ASSERT_FALSE(edits.empty()) << "stored through the catalogue, so that it is saved";
    EXPECT_FALSE(edits.back());

    auto switches = all<Gtk::Switch>(*window->get_child());
    ASSERT_EQ(switches.size(), tools.tools.get().size());
    switches[1]->set_active(true);
    settle(0.1);
    EXPECT_EQ(tools.enabledTools.get(), std::vector<std::string>{tools.tools.get()[1].id});
    EXPECT_TRUE(edits.back()) << "the tool choice is saved";
    ASSERT_TRUE(PictureRenderer::snapshot(*window->get_child(), picturesFolder() + "/presets.png"));
    window->close();
    settle(0.1);
    PresetsWindow::show(tools);
    EXPECT_EQ(PresetsWindow::window(), window) << "closing only hides it";
    PresetsWindow::destroy();
    settle(0.1);
    EXPECT_EQ(criticals.seen(), 0) << "the window goes without touching what it let go";
}
