#include "bar/views/FitBox.hpp"

#include <algorithm>

namespace tarvish {

FitBox::FitBox() = default;

FitBox::~FitBox() = default;

Gtk::Widget* FitBox::child(int index) const {
    auto* c = const_cast<FitBox*>(this)->get_first_child();
    for (int i = 0; c && i < index; ++i) c = c->get_next_sibling();
    return c;
}

int FitBox::firstNatural() const {
    auto* a = child(0);
    if (!a) return 0;
    int min, nat, b1, b2;
    a->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
    return nat;
}

Gtk::SizeRequestMode FitBox::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void FitBox::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                           int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    minimum = natural = 0;
    auto* a = child(0);
    auto* b = child(1);
    int min, nat, b1, b2;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        if (b) b->measure(orientation, -1, minimum, nat, b1, b2);
        natural = std::max(firstNatural(), minimum);
        return;
    }
    bool useFirst = !b || for_size < 0 || for_size >= firstNatural();
    Gtk::Widget* shown = useFirst ? a : b;
    if (!shown) return;
    shown->measure(orientation, for_size, min, nat, b1, b2);
    minimum = min;
    natural = nat;
}

void FitBox::size_allocate_vfunc(int width, int height, int baseline) {
    auto* a = child(0);
    auto* b = child(1);
    first_ = !b || width >= firstNatural();
    Gtk::Widget* shown = first_ ? a : b;
    Gtk::Widget* hidden = first_ ? b : a;
    if (hidden) hidden->set_child_visible(false);
    if (!shown) return;
    shown->set_child_visible(true);
    shown->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

}  // namespace tarvish
