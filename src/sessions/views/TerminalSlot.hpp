#pragma once
// TerminalSlot is the place a window keeps for a session's terminal. A session owns its
// terminal view for its whole life; windows that show it are rebuilt at will, so a slot only
// takes the view in (from whichever slot had it) and keeps it filling its bounds. Whichever
// slot claimed the view last holds it. When its session is the active one, the slot gives the
// terminal the keyboard on the next turn of the main loop. Main thread.
#include <gtkmm/widget.h>

#include <memory>

#include "platform/views/ParentWidget.hpp"

namespace tarvish {

class Session;
class TarvishTerminalView;

class TerminalSlot : public ParentWidget {
public:
    // The smallest size at which the terminal is resized with the slot; a smaller slot (a
    // collapsing layout) leaves the terminal as it was.
    static constexpr int minimumFit = 40;

    TerminalSlot();
    ~TerminalSlot() override;

    // Shows this session (none: nothing); claims its terminal when it changed.
    void setSession(const std::shared_ptr<Session>& session);
    std::shared_ptr<Session> session() const { return session_.lock(); }
    // Takes the session's terminal view into the slot, and focuses it when its session is active.
    void claim();
    // Whether this slot holds its session's terminal view now.
    bool holdsTerminal() const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void on_realize() override;

private:
    TarvishTerminalView* view() const;

    std::weak_ptr<Session> session_;
    int fittedWidth_ = 0, fittedHeight_ = 0;
};

}  // namespace tarvish
