/*
 * Draws a rounded, filled shape behind one child and sizes the row around it. ChatBubble paints
 * its shape first and lets the box draw the child on top, so the padding is simply the child's
 * margins. BubbleFrame replaces the box's own layout: measuring and allocating both take the
 * child's width from childWidth(), so the height asked for belongs to the width the child later
 * gets.
 */
#include "chat/views/ChatBubble.hpp"

#include <gtkmm/snapshot.h>

#include <cmath>

#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& hex) {
    GdkRGBA c = rgba(hex);
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
}

// The outline: top corners R, the bottom corners as the tail says (y grows downwards).
void outline(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const ChatLook::Corners& c) {
    cr->begin_new_sub_path();
    cr->move_to(c.topLeft, 0);
    cr->line_to(w - c.topRight, 0);
    // Cairo's angles run clockwise here because y grows downwards: -90° is the top and 0 the
    // right. Each arc starts where the line before it ended, so the path has no stray joins.
    cr->arc(w - c.topRight, c.topRight, c.topRight, -M_PI / 2, 0);
    cr->line_to(w, h - c.bottomRight);
    cr->arc(w - c.bottomRight, h - c.bottomRight, c.bottomRight, 0, M_PI / 2);
    cr->line_to(c.bottomLeft, h);
    cr->arc(c.bottomLeft, h - c.bottomLeft, c.bottomLeft, M_PI / 2, M_PI);
    cr->line_to(0, c.topLeft);
    cr->arc(c.topLeft, c.topLeft, c.topLeft, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace

ChatBubble::ChatBubble(Gtk::Widget& child, Look look, int padX, int padY) : child_(child), look_(std::move(look)) {
    child_.set_margin_start(padX);
    child_.set_margin_end(padX);
    child_.set_margin_top(padY);
    child_.set_margin_bottom(padY);
    child_.set_hexpand(true);
    append(child_);
}

void ChatBubble::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    if (w > 0 && h > 0) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        cairo_t* raw = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        // The true hands over the reference that gtk_snapshot_append_cairo returned. The context
        // is released at the end of this block, which finishes the drawing before the child is
        // added.
        auto cr = Cairo::RefPtr<Cairo::Context>(new Cairo::Context(raw, true));
        outline(cr, w, h, ChatLook::corners(w, h, look_.r, look_.tight, look_.tail));
        if (look_.to) {
            auto gradient = Cairo::LinearGradient::create(0, 0, w, h);
            GdkRGBA a = rgba(look_.from), b = rgba(*look_.to);
            gradient->add_color_stop_rgba(0, a.red, a.green, a.blue, a.alpha);
            gradient->add_color_stop_rgba(1, b.red, b.green, b.blue, b.alpha);
            cr->set_source(gradient);
        } else {
            setSource(cr, look_.from);
        }
        cr->fill();
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

BubbleFrame::BubbleFrame(Gtk::Widget& child, bool trailing, bool full) : child_(child), trailing_(trailing), full_(full) {
    // Without the box's layout the measure and allocate functions below place the child.
    gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
    append(child_);
    set_hexpand(true);
}

Gtk::SizeRequestMode BubbleFrame::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// The child's minimum wins over the width the frame allows, since GTK must not allocate less than
// a widget's minimum. A negative row width means that the row is not known yet.
int BubbleFrame::childWidth(int rowWidth) const {
    int min = 0, nat = 0, mb = 0, nb = 0;
    child_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
    const auto f = ChatLook::frame(rowWidth < 0 ? std::nullopt : std::optional<double>(rowWidth), nat, trailing_, full_);
    return std::max(min, static_cast<int>(std::floor(f.width)));
}

void BubbleFrame::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                                int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    int mb = 0, nb = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int min = 0, nat = 0;
        child_.measure(orientation, -1, min, nat, mb, nb);
        // Its content's width in the row's 75 % (or the whole row): the row asks for 4/3 of it.
        minimum = full_ ? min : static_cast<int>(std::ceil(min / ChatLook::sideShare));
        natural = std::max(minimum, static_cast<int>(ChatLook::idealWidth));
        return;
    }
    const int rowWidth = forSize < 0 ? static_cast<int>(ChatLook::idealWidth) : forSize;
    child_.measure(orientation, childWidth(rowWidth), minimum, natural, mb, nb);
}

void BubbleFrame::size_allocate_vfunc(int width, int height, int baseline) {
    // childWidth() can exceed the row when the child's minimum does, hence the cap. A 250 px child
    // in a 400 px trailing row starts at x = 150.
    const int w = std::min(width, childWidth(width));
    const int x = trailing_ ? width - w : 0;
    child_.size_allocate(Gtk::Allocation(x, 0, w, height), baseline);
}

}  // namespace tarvish
