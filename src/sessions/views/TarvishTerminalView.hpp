#pragma once
// TarvishTerminalView is a tab's terminal on screen. It is the session's SessionTerminal: a
// PtyTerminal (the shell on its pty and the screen model everything reads) that also draws.
// Drawing, keys, mouse, selection and the clipboard are VTE's: every chunk the child writes is
// fed to VTE, and what VTE sends back (keys, pastes, query answers, focus and mouse reports)
// goes to the child through the Terminal's one outgoing queue. VTE never sees the pty.
//
// The widget is an overlay: VTE at the bottom, and room above it for the chat bubbles and the
// select-and-ask layer, which their subsystems add. The grid follows the widget's allocation;
// each change reaches the model and the child (SIGWINCH). Font and colours follow the shared
// text size and the application's terminal colours.
//
// Owned by its Session (through SessionTerminal) for the session's whole life; a TerminalSlot
// shows it. Main thread.
#include <gtkmm/overlay.h>
#include <sigc++/sigc++.h>

#include "sessions/PtyTerminal.hpp"

typedef struct _VteTerminal VteTerminal;

namespace tarvish {

class TarvishTerminalView : public Gtk::Overlay, public PtyTerminal, public TerminalDisplay {
public:
    static constexpr int scrollbackLines = 10000;
    static constexpr const char* background = "#202020";
    static constexpr const char* foreground = "#CCCCCC";

    TarvishTerminalView();
    ~TarvishTerminalView() override;

    // SessionTerminal
    void refreshBubbles() override {}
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

    // Called by the VTE subclass after each allocation.
    void gridMaybeChanged();

private:
    void applyFont(double points);
    void onCommit(const char* text, unsigned size);

    VteTerminal* vte_ = nullptr;
    sigc::connection drawnConnection_;
    sigc::connection textSizeConnection_;
};

}  // namespace tarvish
