#pragma once
// HoverButtons is the bar of buttons of a locked selection: Copy (its menu: "Copy as is"), Share
// (its menu: one "Share with <name>" per guest), Open (only when the selection names something
// that can be opened), Create Button, Ask, and a close cross. It comes in four layouts: one
// column, a grid of two columns, or one row, standing on the locked card's panel; or one row
// on a dark bar of its own, detached below or above the selection. Every control hands one
// HoverAction to `act`; the bar holds no state. Drawn still (for pictures and for measuring) the
// menus are bare arrows. AskFlowView, the ask panel, is in views/AskFlowView. Main thread.
#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "hover/HoverAction.hpp"
#include "hover/HoverGeo.hpp"
#include "hover/views/AskFlowView.hpp"  // the bar's neighbours open the ask panel with it

namespace tarvish {

class HoverButtons : public Gtk::Box {
public:
    HoverButtons(HoverButtonStyle style, bool openable, std::vector<std::string> shareTargets,
                 std::function<void(const HoverAction&)> act, bool still = false);

    // The bar's natural size in each layout, drawn still without share targets; measured once
    // per flag for the process.
    static HoverPlace::Sizes sizes(bool openable);
    // Every button in a column or the grid is this wide; Ask alone on the grid's last row
    // spans both columns and the gap between them.
    static constexpr int buttonWidth = 114;

private:
    void build();
    Gtk::Widget* big(const std::string& label, const char* icon, int width, HoverAction action);
    Gtk::Widget* split(const std::string& label, const char* icon, HoverAction main, const char* help, bool shareMenu);
    Gtk::Widget* closeCross();

    HoverButtonStyle style_;
    bool openable_;
    std::vector<std::string> targets_;
    std::function<void(const HoverAction&)> act_;
    bool still_;
};

}  // namespace tarvish
