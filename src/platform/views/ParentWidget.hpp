#pragma once
// ParentWidget is the base of our widgets that parent children themselves (their own measure and
// allocation): it lets the children go before GTK finalises the widget. A widget that its parent
// ends (a managed one) is disposed by GTK first and reaches its C++ destructor only while GTK
// finalises it, when it is no widget anymore: its children are let go at dispose, through the
// "destroy" signal. A widget deleted from C++ is still one in its destructor and lets them go
// there. Main thread.
#include <gtkmm/widget.h>
#include <sigc++/connection.h>

namespace tarvish {

class ParentWidget : public Gtk::Widget {
protected:
    ParentWidget() {
        disposed_ = signal_destroy().connect([this] { unparentChildren(); });
    }
    ~ParentWidget() override {
        disposed_.disconnect();
        if (gobj() && GTK_IS_WIDGET(gobj())) unparentChildren();
    }

    void unparentChildren() {
        while (auto* c = get_first_child()) c->unparent();
    }

private:
    sigc::connection disposed_;
};

}  // namespace tarvish
