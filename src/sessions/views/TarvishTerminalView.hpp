#pragma once
// TarvishTerminalView is a tab's terminal on screen. It is the session's SessionTerminal: a
// PtyTerminal (the shell on its pty and the screen model everything reads) that also draws.
// Drawing, keys, mouse, selection and the clipboard are VTE's: every chunk the child writes is
// fed to VTE, and what VTE sends back (keys, pastes, query answers, focus and mouse reports)
// goes to the child through the Terminal's one outgoing queue. VTE never sees the pty.
//
// The widget is an overlay: VTE at the bottom, then the highlights of the user's prompts (the
// bubble layer), then the select-and-ask layer on top; their subsystems make them and hand them
// in (setBubbleLayer, setHoverLayer), and the view keeps them in that order. The grid follows the widget's allocation;
// each change reaches the model and the child (SIGWINCH). Font and colours follow the shared
// text size and the application's terminal colours.
//
// Owned by its Session (through SessionTerminal) for the session's whole life; a TerminalSlot
// shows it. Main thread.
#include <gtkmm/overlay.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <utility>

#include "sessions/PtyTerminal.hpp"

typedef struct _VteTerminal VteTerminal;

namespace tarvish {

class TarvishTerminalView : public Gtk::Overlay, public PtyTerminal, public TerminalDisplay {
public:
    static constexpr int scrollbackLines = 10000;
    static constexpr int leadingPadding = 8;  // pixels left of the first column, inside the view
    static constexpr const char* background = "#202020";
    static constexpr const char* foreground = "#CCCCCC";

    TarvishTerminalView();
    ~TarvishTerminalView() override;

    // The select-and-ask layer as the view drives it: a click it may take (VTE then never sees
    // it), and its outlines following scrolling and output, or cleared when the grid changes.
    struct HoverSlot {
        Gtk::Widget* widget = nullptr;
        std::function<bool(double x, double y, int clicks)> takeClick;  // clicks: 1 single, 2 double…
        std::function<void()> relayout;
        std::function<void()> clear;
        std::function<std::optional<LockedSelection>()> locked;  // the selection locked on it
    };
    // Both layers are owned by the view from then on and never take pointer events themselves.
    // `refresh` is how the bubble layer is told that the terminal's rows may have changed (it
    // redraws only when what it shows differs); without one the layer is simply redrawn.
    void setBubbleLayer(Gtk::Widget* layer, std::function<void()> refresh = {});
    void setHoverLayer(HoverSlot slot);
    Gtk::Widget* bubbleLayer() const { return bubbleLayer_; }
    Gtk::Widget* hoverLayer() const { return hover_.widget; }
    // Puts the hover layer back on top of every other layer.
    void raiseOverlays();

    // SessionTerminal: has the bubble layer look again (after output, a scroll or the setting
    // changed) and keeps it under the hover layer.
    void refreshBubbles() override;
    std::optional<LockedSelection> lockedSelection() const override;
    bool inWindow() const override;
    void focus() override;
    // The desktop's file chooser (through the portal where one runs), modal on this view's window.
    void chooseFiles(const FileChoice& choice, std::function<void(std::vector<std::string>)> done) override;

    // TerminalDisplay
    int scrolledBack() const override;

    // The edit commands (menu and Ctrl+Shift+C/V/A).
    void copySelection();
    void pasteClipboard();
    void selectAll();
    bool hasSelection() const;

    // The drawing widget (tests compare what VTE shows with the model).
    VteTerminal* vte() const { return vte_; }
    // Cell size in pixels.
    int cellWidth() const;
    int cellHeight() const override;
    // Where VTE's first cell starts inside the view (its padding), in pixels.
    std::pair<double, double> gridOrigin() const;

    // Called by the VTE subclass after each allocation.
    void gridMaybeChanged();
    // VTE took in what it was fed and its text changed.
    void contentsChanged();

private:
    void applyFont(double points);
    void onCommit(const char* text, unsigned size);

    void scrolled();

    VteTerminal* vte_ = nullptr;
    Gtk::Widget* bubbleLayer_ = nullptr;
    std::function<void()> refreshBubbleLayer_;
    HoverSlot hover_;
    int gridRows_ = 0, gridCols_ = 0;
    sigc::connection drawnConnection_;
    sigc::connection textSizeConnection_;
};

}  // namespace tarvish
