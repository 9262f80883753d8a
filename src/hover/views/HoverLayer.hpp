#pragma once
// HoverLayer is the select-and-ask layer over a terminal: the outline of the block under the
// pointer, the locked selection with its buttons. This is the slot it fills: a transparent
// layer on top of the terminal that takes no click yet, so every click reaches VTE. The
// select-and-ask work fills it in. Made by the terminal's maker; owned by its terminal view.
// Main thread.
#include <gtkmm/widget.h>

namespace tarvish {

class TarvishTerminalView;

class HoverLayer : public Gtk::Widget {
public:
    HoverLayer();
    // Installs a new layer in the terminal's hover slot.
    static void install(TarvishTerminalView& terminal);

    // A click at (x, y) of the terminal: true when the layer took it.
    bool takeClick(double x, double y);
    // The outlines follow the text after output or scrolling; cleared when the grid changed.
    void relayout() {}
    void clear() {}
};

}  // namespace tarvish
