#include "bar/views/WrapBox.hpp"

#include <algorithm>
#include <vector>

namespace tarvish {

namespace {

struct Placed {
    Gtk::Widget* child;
    int width;
    int height;
};

// Splits the visible children into lines no wider than `width` (a child wider than the width
// gets a line of its own, cut to the width).
std::vector<std::vector<Placed>> lines(const Gtk::Widget& box, int width, int spacing) {
    std::vector<std::vector<Placed>> out;
    int used = 0;
    for (auto* c = const_cast<Gtk::Widget&>(box).get_first_child(); c; c = c->get_next_sibling()) {
        if (!c->get_visible()) continue;
        int cmin, cnat, b1, b2;
        c->measure(Gtk::Orientation::HORIZONTAL, -1, cmin, cnat, b1, b2);
        int w = width > 0 ? std::min(cnat, width) : cnat;
        w = std::max(w, width > 0 ? std::min(cmin, width) : cmin);
        int hmin, hnat;
        c->measure(Gtk::Orientation::VERTICAL, w, hmin, hnat, b1, b2);
        if (out.empty() || (width > 0 && used + spacing + w > width && !out.back().empty())) {
            out.emplace_back();
            used = 0;
        } else if (!out.back().empty()) {
            used += spacing;
        }
        out.back().push_back({c, w, hnat});
        used += w;
    }
    return out;
}

}  // namespace

WrapBox::WrapBox(int spacing, bool centred) : spacing_(spacing), centred_(centred) {}

WrapBox::~WrapBox() {
    while (auto* c = get_first_child()) c->unparent();
}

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
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int count = 0;
        for (auto* c = const_cast<WrapBox*>(this)->get_first_child(); c; c = c->get_next_sibling()) {
            if (!c->get_visible()) continue;
            int cmin, cnat, b1, b2;
            c->measure(orientation, -1, cmin, cnat, b1, b2);
            minimum = std::max(minimum, cmin);
            natural += cnat + (count++ ? spacing_ : 0);
        }
        return;
    }
    auto ls = lines(*this, for_size, spacing_);
    for (size_t i = 0; i < ls.size(); ++i) {
        int h = 0;
        for (const auto& p : ls[i]) h = std::max(h, p.height);
        natural += h + (i ? spacing_ : 0);
    }
    minimum = natural;
}

void WrapBox::size_allocate_vfunc(int width, int, int) {
    int y = 0;
    for (const auto& line : lines(*this, width, spacing_)) {
        int lineWidth = 0, lineHeight = 0;
        for (const auto& p : line) {
            lineWidth += p.width + (lineWidth ? spacing_ : 0);
            lineHeight = std::max(lineHeight, p.height);
        }
        int x = centred_ ? std::max(0, (width - lineWidth) / 2) : 0;
        for (const auto& p : line) {
            Gtk::Allocation a(x, y + (lineHeight - p.height) / 2, p.width, p.height);
            p.child->size_allocate(a, -1);
            x += p.width + spacing_;
        }
        y += lineHeight + spacing_;
    }
}

}  // namespace tarvish
