#pragma once
// BubbleOverlay is the layer over a terminal that gives each of the user's prompts on screen a
// soft blue rounded highlight with a brighter bar along its left edge (PromptBlocks finds them:
// by the user's message texts when the transcript has any, else by Claude Code's prompt glyph).
// It draws with Cairo, takes no pointer events, reads the rows at the scroll position VTE shows
// and aligns to VTE's cells. It draws nothing while the "bubbles" setting is off, and repaints
// by itself every 0.5 s while it is mapped, besides the terminal's redraws after output.
// Made and owned by its TarvishTerminalView (setBubbleLayer). Main thread.
#include <gtkmm/drawingarea.h>

#include "platform/MainQueue.hpp"

namespace tarvish {

class TarvishTerminalView;

class BubbleOverlay : public Gtk::DrawingArea {
public:
    static constexpr double repaintInterval = 0.5;  // seconds
    // The body's fill and the left bar's colour (red, green, blue, alpha).
    static constexpr double fill[4] = {0.42, 0.58, 1.0, 0.16};
    static constexpr double edge[4] = {0.42, 0.58, 1.0, 0.55};

    explicit BubbleOverlay(TarvishTerminalView& terminal);
    ~BubbleOverlay() override;

    // Paints the highlights for a layer of this size (its draw function; benchmarks call it).
    void paint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

    // How many highlights the last draw painted (tests).
    int drawnBlocks() const { return drawn_; }
    // Whether the repaint timer runs (it does only while the layer is mapped).
    bool repainting() const { return timer_.active(); }

protected:
    void on_map() override;
    void on_unmap() override;

private:

    TarvishTerminalView& terminal_;
    Timer timer_;
    int drawn_ = 0;
};

}  // namespace tarvish
