#pragma once
// HoverLayer is the select overlay of one terminal view, on top of VTE and the bubble layer. It
// outlines the block of text under the resting pointer (the ghost), locks it on a click as a
// selection with two drag handles and a bar of buttons, hosts the ask panel and the answer
// card, and performs their actions (HoverLayerActions.cpp). Its state and timing are HoverState;
// this is the drawing and the wiring: one drawing area for the outlines (it takes no pointer
// event) and overlay children for the bar, the panel, the card and the handle areas, which
// take their own clicks. The layer itself is transparent to the pointer: clicks reach VTE unless
// the terminal view's capture-phase press, handed to takeClick, was taken.
//
// Rows come from the terminal's screen model, never from VTE; the top visible row is the number
// of lines pushed into the scrollback less how far the view is scrolled back, so it stays a
// valid buffer row while the ring drops old lines. Everything is placed from VTE's first cell
// (its padding), not the view's corner. Owned by its terminal view. Main thread.
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hover/Grab.hpp"
#include "hover/HoverAction.hpp"
#include "hover/HoverState.hpp"
#include "hover/views/HoverShapes.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class TarvishTerminalView;
class Session;
class SessionUI;
class AskFlowView;

// The outlines' drawing area: while there is no outline to draw it adds nothing to a frame
// (an empty picture the size of the terminal would still be composed into every frame).
class HoverShapesArea : public Gtk::DrawingArea {
public:
    std::function<bool()> blank;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!blank || !blank()) Gtk::DrawingArea::snapshot_vfunc(snapshot);
    }
};

class HoverLayer : public Gtk::Overlay {
public:
    // What the layer asks about the session it works in. Whoever puts the layer over a terminal
    // answers it (the application); an unset question answers "no" or "none".
    struct Host {
        // Whether the session's chat is drawn over the terminal now. The chat sits above this
        // layer, so whoever puts the two together answers it.
        std::function<bool(const Session&)> chatShown;
        // Whether chat bubbles are on.
        std::function<bool(const Session&)> bubbles;
        // The session's bar controller (toasts, the new-button form); none when it has none.
        std::function<std::shared_ptr<SessionUI>(const Session&)> ui;
        // The privacy rule: whether a path may be opened from this session.
        std::function<bool(const Session&, const std::string& path)> mayLook;
    };

    HoverLayer(TarvishTerminalView& terminal, Host host);
    ~HoverLayer() override;
    // Makes a layer and hands it to the terminal's hover slot.
    static HoverLayer* install(TarvishTerminalView& terminal, Host host);

    // A press at (x, y) of the terminal view: true when the overlay took it.
    bool takeClick(double x, double y, int clicks);
    void relayout();
    void clear();

    HoverState& state() { return *state_; }
    // Where the grid starts in the view, the cell size and the overlay's state, for the debug
    // command and tests.
    JSONValue debug() const;
    // The top visible buffer row.
    int top() const;
    std::pair<double, double> origin() const;

    // Hosted children (tests).
    Gtk::Widget* bar() const { return bar_; }
    Gtk::Widget* askPanel() const { return flowHost_; }
    Gtk::Widget* answerCard() const { return answerHost_; }

    // For the debug command: presses the button of the bar, the ask panel or the card that shows
    // this label, or types into the ask panel's question field (or its key field); false when
    // there is none.
    bool debugPress(const std::string& label);
    bool debugFill(const std::string& text, bool key = false);

    void perform(const HoverAction& action);
    void answerAction(AnswerAction action);

protected:
    bool contains_vfunc(double x, double y) const override;

private:
    std::shared_ptr<Session> session() const;
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void place(Gtk::Widget* child, std::optional<HoverRect> frame);
    bool openable(const HoverSel& sel);
    void toast(const std::string& text, bool error = false);
    // Puts the text on the clipboard and says so with `done`, or says why it could not.
    void copy(const std::string& text, const char* done);
    void focusTerminal();
    void ask(const AskPick& pick, const HoverSel& sel);
    // The sharing popover for a text, pointing at `at` (this layer's coordinates).
    void showSharePopover(const std::string& text, const Gdk::Rectangle& at);
    void startFade();
    void guestAnswersChanged();

    TarvishTerminalView& term_;
    Host host_;
    // The session's bar controller through the host; none without a session or controller.
    std::shared_ptr<SessionUI> uiOf(const Session* session) const;
    // What Open opens for the selection, by the session's folder and the host's privacy rule.
    std::optional<Grab::Target> openTarget(const HoverSel& sel, const std::shared_ptr<Session>& session) const;
    std::unique_ptr<HoverState> state_;
    HoverShapesArea shapes_;
    Gtk::Widget* bar_ = nullptr;
    Gtk::Widget* flowHost_ = nullptr;
    Gtk::Widget* answerHost_ = nullptr;
    Gtk::Widget* startArea_ = nullptr;
    Gtk::Widget* endArea_ = nullptr;
    std::map<Gtk::Widget*, Gdk::Rectangle> frames_;
    std::string barKey_;                 // what the hosted bar was built for
    AskFlow* shownFlow_ = nullptr;
    sigc::connection flowChanged_;
    std::optional<AskedAnswer> shownAnswer_;
    std::optional<std::pair<HoverSel, bool>> openableCache_;
    double ghostAlpha_ = 1;
    struct Drawn {
        std::optional<HoverRect> ghost;
        double alpha = 1;
        std::optional<HoverShapes::Locked> locked;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn_;
    guint fadeTick_ = 0;
    gint64 fadeStart_ = 0;
    sigc::connection answersWatch_;
    std::chrono::system_clock::time_point since_ = std::chrono::system_clock::now();
    std::map<std::string, AskedAnswer> answersPassed_;  // each answer as the card was last given it
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Lets Grab::shareAtPointer open the sharing popover at the pointer in the active window.
void installPointerShare();

}  // namespace tarvish
