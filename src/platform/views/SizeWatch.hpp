#pragma once
// SizeWatch tells when a widget's size changes. A box's allocation goes to its layout manager, not
// to an override, so the size is read after each frame's layout, which every new allocation
// passes through. Unlike a tick callback it runs no frames of its own: an idle window draws
// nothing and wakes nothing. Main thread.
#include <gtkmm/widget.h>

#include <functional>

namespace tarvish {

class SizeWatch {
public:
    using Changed = std::function<void(int width, int height)>;

    // Calls `changed` once the widget has a size, then whenever it gets another one, while the
    // widget is mapped. A widget mapped again reports its size again. The watch must not outlive
    // the widget.
    SizeWatch(Gtk::Widget& widget, Changed changed);
    ~SizeWatch();
    SizeWatch(const SizeWatch&) = delete;
    SizeWatch& operator=(const SizeWatch&) = delete;

private:
    void follow();
    void check();

    Gtk::Widget& widget_;
    Changed changed_;
    sigc::connection mapped_, unmapped_, layout_;
    int width_ = 0, height_ = 0;
};

}  // namespace tarvish
