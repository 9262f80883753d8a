#pragma once
// WrapBox places its children left to right at their natural sizes and wraps them onto new
// lines when the width runs out (WrapLayout); with `centred` each line is centred, and a child
// wider than the box gets a line of its own and sticks out. Children are added with
// gtk_widget_insert_after and removed with unparent by whoever owns them. Main thread.
#include <gtkmm/widget.h>

#include "platform/views/ParentWidget.hpp"

namespace tarvish {

class WrapBox : public ParentWidget {
public:
    explicit WrapBox(int spacing = 8, bool centred = false);
    ~WrapBox() override;
    void setSpacing(int spacing);
    void setCentred(bool centred);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    int spacing_;
    bool centred_;
};

}  // namespace tarvish
