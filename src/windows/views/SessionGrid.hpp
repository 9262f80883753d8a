#pragma once
// The all-sessions grid: GridRows lays panes out in rows (GridLayout::rows for its width, 6
// pixels apart and around), GridPane frames one session (its terminal over a divider and its
// bar, rounded, edged by whether it waits for the user or has the focus), and SessionGrid
// fills them with the live sessions: each pane's terminal is the session's own view, moved in
// through a TerminalSlot, with its chat bubbles (while the bubbles are on) and its action card
// over it and its smart bar (stacked under 700 pixels) below. ShowAllSwitch on the tab strip turns the grid on and off. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/SizeWatch.hpp"

namespace tarvish {

class ChatOverlay;
struct WindowContext;

// Rows of panes over a list of ids; `pane` builds one for its width. Rebuilt when the rows or
// a pane's side of the stacked-bar width change.
class GridRows : public Gtk::Box {
public:
    using PaneBuilder = std::function<Gtk::Widget*(const std::string& id, double width)>;
    GridRows(std::vector<std::string> ids, PaneBuilder pane);
    ~GridRows() override;
    // The width the panes were last built for (0 before the first layout).
    double builtWidth() const { return builtWidth_; }
    const std::vector<int>& rows() const { return rows_; }
    // Builds for this width now (tests and pictures; normally the allocation decides).
    void buildFor(double width);

private:
    void widthChanged(int width);

    std::vector<std::string> ids_;
    int seenWidth_ = 0;
    PaneBuilder pane_;
    std::vector<int> rows_;
    std::vector<bool> stacked_;
    double builtWidth_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<SizeWatch> sizeWatch_;
};

// One pane's frame: the terminal content above a divider and the bar.
class GridPane : public Gtk::Box {
public:
    GridPane(Gtk::Widget& terminal, Gtk::Widget* bar);
    void setState(bool waiting, bool focused);
    bool waiting() const { return waiting_; }
    bool focused() const { return focused_; }

private:
    Gtk::Box divider_;
    bool waiting_ = false, focused_ = false;
};

// The live grid over the application's sessions.
class SessionGrid : public Gtk::Box {
public:
    SessionGrid(WindowContext& windows, std::vector<std::string> ids);
    ~SessionGrid() override;
    const std::vector<std::string>& ids() const { return ids_; }
    GridRows& rows() { return rows_; }
    // The pane of a session, when it has one now.
    GridPane* pane(const std::string& id) const;
    // The chat over a session's pane (none while the bubbles are off or without a pane).
    ChatOverlay* chat(const std::string& id) const;
    // Bar width under which panes stack their bar.
    static constexpr double stackedBelow = 700;

private:
    Gtk::Widget* makePane(const std::string& id, double width);
    void updateStates();

    WindowContext& windows_;
    std::vector<std::string> ids_;
    GridRows rows_;
    std::vector<std::pair<std::string, GridPane*>> panes_;
    std::vector<std::pair<std::string, std::function<ChatOverlay*()>>> chats_;
    std::vector<sigc::connection> connections_;
};

// The strip's "Show all" / "Tabs" switch.
class ShowAllSwitch : public Gtk::Button {
public:
    explicit ShowAllSwitch(WindowContext& windows);
    ~ShowAllSwitch() override;

private:
    void show(bool on);
    WindowContext& windows_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 5};
    sigc::connection connection_;
};

}  // namespace tarvish
