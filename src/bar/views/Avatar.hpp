#pragma once
// Avatar is Tarvish's small round face on question cards, tinted by its mood: what the call to
// action will do (open something, run something, make something). Drawn, not animated. Main thread.
#include <gtkmm/drawingarea.h>

#include "bar/BarPiece.hpp"

namespace tarvish {

class Avatar : public Gtk::DrawingArea {
public:
    explicit Avatar(int size = 26);
    void setMood(Mood mood);
    Mood mood() const { return mood_; }

private:
    Mood mood_ = Mood::open;
};

}  // namespace tarvish
