#include "bar/views/DotStack.hpp"

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {
constexpr double dotSize = 11;
constexpr double overlap = 4;
constexpr double ring = 2;
}  // namespace

DotStack::DotStack() {
    add_css_class("kit");
    add_css_class("dot-stack");
    set_focus_on_click(false);
    set_tooltip_text("Your tools");
    set_cursor("pointer");
    set_valign(Gtk::Align::CENTER);
    dots_.set_valign(Gtk::Align::CENTER);
    dots_.set_content_height(static_cast<int>(dotSize + ring));
    dots_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int, int h) {
        GdkRGBA edge = rgba(Palette::grey);
        double r = dotSize / 2;
        for (size_t i = 0; i < colors_.size(); ++i) {
            double cx = ring / 2 + r + i * (dotSize - overlap), cy = h / 2.0;
            GdkRGBA c = rgba(colors_[i]);
            cr->arc(cx, cy, r, 0, 2 * G_PI);
            cr->set_source_rgba(c.red, c.green, c.blue, 1);
            cr->fill_preserve();
            cr->set_source_rgba(edge.red, edge.green, edge.blue, 1);
            cr->set_line_width(ring);
            cr->stroke();
        }
    });
    box_.append(dots_);
    box_.append(label_);
    box_.set_valign(Gtk::Align::CENTER);
    set_child(box_);
}

void DotStack::set(const std::vector<std::string>& colors) {
    std::vector<std::string> shown(colors.begin(), colors.begin() + std::min(colors.size(), maxDots));
    if (shown == colors_ && dots_.get_content_width() > 0) return;
    colors_ = std::move(shown);
    dots_.set_visible(!colors_.empty());
    int width = colors_.empty() ? 0 : static_cast<int>(ring + dotSize + (colors_.size() - 1) * (dotSize - overlap));
    dots_.set_content_width(width);
    dots_.queue_draw();
}

}  // namespace tarvish
