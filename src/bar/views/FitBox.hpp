#pragma once
// FitBox shows its first child when the width it is given holds that child's natural width on
// one line, else its second child (a narrower form of the same content). Children are added
// with gtk_widget_insert_after by whoever owns them. Main thread.
#include <gtkmm/widget.h>

#include "platform/views/ParentWidget.hpp"

namespace tarvish {

class FitBox : public ParentWidget {
public:
    FitBox();
    ~FitBox() override;
    // Whether the first child was chosen at the last allocation.
    bool showsFirst() const { return first_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget* child(int index) const;
    int firstNatural() const;
    bool first_ = true;
};

}  // namespace tarvish
