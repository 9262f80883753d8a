#pragma once
// BubbleOverlay is the layer over a terminal that gives each of the user's prompts on screen a
// soft blue rounded highlight with a brighter bar along its left edge (PromptBlocks finds them:
// by the user's message texts when the transcript has any, else by Claude Code's prompt glyph).
// It takes no pointer events, reads the rows at the scroll position VTE shows and aligns to
// VTE's cells. It draws nothing while the "bubbles" setting is off, and looks again every 0.5 s
// while it is mapped (the transcript's messages may have changed), besides the terminal's
// looks after output and scrolling.
//
// The highlights are drawn as rounded colour fills of the renderer, not as a picture: a layer
// with nothing to show adds nothing to a frame, and one with highlights only their areas. A
// look redraws only when the highlights differ from the ones shown, so a flood of output that
// moves no prompt costs the layer no draw of its own.
// Made and owned by its TarvishTerminalView (setBubbleLayer). Main thread.
#include <gtkmm/widget.h>

#include <vector>

#include "chat/PromptBlocks.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class TarvishTerminalView;

class BubbleOverlay : public Gtk::Widget {
public:
    static constexpr double repaintInterval = 0.5;  // seconds
    // The body's fill and the left bar's colour (red, green, blue, alpha).
    static constexpr double fill[4] = {0.42, 0.58, 1.0, 0.16};
    static constexpr double edge[4] = {0.42, 0.58, 1.0, 0.55};

    explicit BubbleOverlay(TarvishTerminalView& terminal);
    ~BubbleOverlay() override;

    // The highlights for a layer this wide as the terminal shows its rows now, in the layer's
    // coordinates; none while the setting is off.
    std::vector<PromptBlocks::Highlight> highlights(int width) const;
    // Appends the highlights to a snapshot (the layer's drawing; benchmarks call it) and
    // returns how many it appended.
    int paint(GtkSnapshot* snapshot, int width);
    // Looks at the terminal's rows again and redraws if the highlights differ from the shown ones.
    void refresh();

    // How many highlights the last draw painted (tests).
    int drawnBlocks() const { return static_cast<int>(shown_.size()); }
    // How many times the layer has drawn (tests).
    int draws() const { return draws_; }
    // Whether the periodic look runs (it does only while the layer is mapped).
    bool repainting() const { return timer_.active(); }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_map() override;
    void on_unmap() override;

private:
    TarvishTerminalView& terminal_;
    Timer timer_;
    std::vector<PromptBlocks::Highlight> shown_;
    int draws_ = 0;
};

}  // namespace tarvish
