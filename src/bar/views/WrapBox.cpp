#include "bar/views/WrapBox.hpp"

#include "bar/WrapLayout.hpp"

#include <algorithm>
#include <vector>

namespace tarvish {

namespace {

// The visible children with their natural sizes (a hidden child counts as 0 by 0).
std::vector<Gtk::Widget*> children(const Gtk::Widget& box, std::vector<WrapLayout::Size>& sizes) {
    std::vector<Gtk::Widget*> out;
    for (auto* c = const_cast<Gtk::Widget&>(box).get_first_child(); c; c = c->get_next_sibling()) {
        out.push_back(c);
        if (!c->get_visible()) {
            sizes.push_back({});
            continue;
        }
        int cmin, cnat, hmin, hnat, b1, b2;
        c->measure(Gtk::Orientation::HORIZONTAL, -1, cmin, cnat, b1, b2);
        c->measure(Gtk::Orientation::VERTICAL, cnat, hmin, hnat, b1, b2);
        sizes.push_back({static_cast<double>(cnat), static_cast<double>(hnat)});
    }
    return out;
}

}  // namespace

WrapBox::WrapBox(int spacing, bool centred) : spacing_(spacing), centred_(centred) {}

WrapBox::~WrapBox() = default;

void WrapBox::setSpacing(int spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    queue_resize();
}

void WrapBox::setCentred(bool centred) {
    if (centred == centred_) return;
    centred_ = centred;
    queue_allocate();
}

Gtk::SizeRequestMode WrapBox::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void WrapBox::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                            int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    minimum = natural = 0;
    std::vector<WrapLayout::Size> sizes;
    auto kids = children(*this, sizes);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        for (auto* c : kids) {
            if (!c->get_visible()) continue;
            int cmin, cnat, b1, b2;
            c->measure(orientation, -1, cmin, cnat, b1, b2);
            minimum = std::max(minimum, cmin);
        }
        natural = static_cast<int>(WrapLayout::fit(sizes, WrapLayout::unbounded, spacing_).width);
        natural = std::max(natural, minimum);
        return;
    }
    double width = for_size >= 0 ? for_size : WrapLayout::unbounded;
    natural = minimum = static_cast<int>(WrapLayout::fit(sizes, width, spacing_).height);
}

void WrapBox::size_allocate_vfunc(int width, int, int) {
    std::vector<WrapLayout::Size> sizes;
    auto kids = children(*this, sizes);
    auto frames = WrapLayout::arrange(sizes, width, spacing_, centred_);
    for (size_t i = 0; i < kids.size(); ++i) {
        if (!kids[i]->get_visible()) continue;
        if (!frames[i].placed) {  // measures 0 by 0: takes no room
            kids[i]->size_allocate(Gtk::Allocation(0, 0, 0, 0), -1);
            continue;
        }
        Gtk::Allocation a(static_cast<int>(frames[i].x), static_cast<int>(frames[i].y),
                          static_cast<int>(frames[i].width), static_cast<int>(frames[i].height));
        kids[i]->size_allocate(a, -1);
    }
}

}  // namespace tarvish
