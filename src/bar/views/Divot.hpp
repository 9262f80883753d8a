#pragma once
// Divot is the kit's short vertical rule between groups of pills. Main thread.
#include <gtkmm/box.h>

namespace tarvish {

class Divot : public Gtk::Box {
public:
    Divot() {
        add_css_class("divot");
        set_valign(Gtk::Align::CENTER);
    }
};

}  // namespace tarvish
