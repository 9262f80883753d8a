#include "chat/views/GrabView.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "hover/views/HoverButtons.hpp"
#include "platform/views/CairoShapes.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

GrabView::GrabView(Gtk::Widget& bubble, std::unique_ptr<BubbleGrab> grab, std::vector<std::string> shareTargets)
    : grab_(std::move(grab)), bubble_(bubble) {
    append(bubble_);
    add_css_class("chat-grab");

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { grab_->entered(); });
    motion->signal_leave().connect([this] { grab_->left(); });
    add_controller(motion);
    // Alongside the text's own gestures: the click is seen, never claimed.
    auto click = Gtk::GestureClick::create();
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_released().connect([this, gesture = click.get()](int, double, double) {
        // The margin around a resting bubble catches a click of its own (the outline).
        if (grab_->resting()) grab_->outlineClicked();
        else grab_->clicked();
        (void)gesture;
    });
    add_controller(click);

    // The select-and-ask bar in its layout below a selection, without Open: a chat bubble names
    // nothing to open. It draws its own dark rounded face; the popover around it draws nothing.
    auto* buttons = Gtk::make_managed<HoverButtons>(HoverButtonStyle::below, false, std::move(shareTargets),
                                                    [this](const HoverAction& a) { grab_->press(a); });
    bar_.set_child(*buttons);
    bar_.set_autohide(false);
    bar_.set_has_arrow(false);
    bar_.set_position(Gtk::PositionType::BOTTOM);
    bar_.add_css_class("chat-grab-bar");
    bar_.set_parent(*this);
    auto* flow = Gtk::make_managed<AskFlowView>([this](const AskPick& pick) { grab_->press(HoverAction::ask(pick)); });
    flow->set_margin(6);
    ask_.set_child(*flow);
    ask_.set_position(Gtk::PositionType::BOTTOM);
    ask_.set_parent(bar_);
    ask_.signal_closed().connect([this] { grab_->askClosed(); });

    grab_->lookChanged.connect([this] {
        queue_draw();
        follow();
    });
}

GrabView::~GrabView() {
    scrolled_.disconnect();
    moved_.disconnect();
    ask_.unparent();
    bar_.unparent();
}

void GrabView::follow() {
    const bool selected = grab_->selected() && get_mapped();
    if (!selected) {
        ask_.popdown();
        bar_.popdown();
        return;
    }
    place();
    if (!bar_.get_visible()) bar_.popup();
    else bar_.present();
    if (grab_->askOpen()) {
        if (!ask_.get_visible()) ask_.popup();
        else ask_.present();
    } else {
        ask_.popdown();
    }
}

void GrabView::place() {
    // Under the bubble's bottom-right corner, its right edge at the outline's, held inside the
    // part of the scrolled rows that shows: a bubble scrolled past the view's top keeps its bar
    // at that top. A corner above the screen leaves the popover no room: it is laid out 1 px
    // wide.
    const int w = bubble_.get_width(), h = bubble_.get_height();
    int y = h + barGap - 1;
    if (auto* view = gtk_widget_get_ancestor(GTK_WIDGET(gobj()), GTK_TYPE_SCROLLED_WINDOW)) {
        double x0 = 0, top = 0, bottom = 0;
        const int height = gtk_widget_get_height(view);
        if (height > 0 && gtk_widget_translate_coordinates(view, GTK_WIDGET(gobj()), 0, 0, &x0, &top) &&
            gtk_widget_translate_coordinates(view, GTK_WIDGET(gobj()), 0, height - 1, &x0, &bottom))
            y = std::clamp(y, static_cast<int>(std::ceil(top)), static_cast<int>(std::floor(bottom)));
    }
    bar_.set_pointing_to(Gdk::Rectangle(w + static_cast<int>(outset) - 1, y, 1, 1));
    bar_.set_offset(0, 0);
}

void GrabView::on_map() {
    Gtk::Box::on_map();
    // The bar follows the scrolling, which moves this view without allocating it again: once the
    // frame that moved it is laid out, the bar is pointed and presented again.
    auto* view = gtk_widget_get_ancestor(GTK_WIDGET(gobj()), GTK_TYPE_SCROLLED_WINDOW);
    if (!view) return;
    auto adjustment = Glib::wrap(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view)), true);
    scrolled_ = adjustment->signal_value_changed().connect([this] {
        auto clock = get_frame_clock();
        if (!bar_.get_visible() || moved_.connected() || !clock) return;
        moved_ = clock->signal_paint().connect([this] {
            moved_.disconnect();
            if (!bar_.get_visible()) return;
            place();
            bar_.present();
            if (ask_.get_visible()) ask_.present();
        });
    });
}

void GrabView::on_unmap() {
    scrolled_.disconnect();
    moved_.disconnect();
    Gtk::Box::on_unmap();
}

void GrabView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Box::size_allocate_vfunc(width, height, baseline);
    // Popovers stay where they were put unless presented again.
    if (bar_.get_visible()) {
        place();
        bar_.present();
    }
    if (ask_.get_visible()) ask_.present();
}

void GrabView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const bool selected = grab_->selected(), resting = grab_->resting();
    if (selected || resting) {
        const double w = bubble_.get_width() + 2 * outset, h = bubble_.get_height() + 2 * outset;
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(-outset), static_cast<float>(-outset),
                                                    static_cast<float>(w), static_cast<float>(h));
        cairo_t* raw = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        auto cr = Cairo::RefPtr<Cairo::Context>(new Cairo::Context(raw, true));
        const GdkRGBA tint = rgba(strong), line = rgba(blue);
        if (selected) {
            roundedRectPath(cr, -outset, -outset, w, h, radius);
            cr->set_source_rgba(tint.red, tint.green, tint.blue, 0.38);
            cr->fill();
        }
        // The stroke lies inside its edge.
        const double lw = 1.5;
        roundedRectPath(cr, -outset + lw / 2, -outset + lw / 2, w - lw, h - lw, radius - lw / 2);
        cr->set_line_width(lw);
        cr->set_miter_limit(10);
        if (!selected) cr->set_dash(std::vector<double>{5, 4}, 0);
        cr->set_source_rgba(line.red, line.green, line.blue, 1);
        cr->stroke();
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

}  // namespace tarvish
