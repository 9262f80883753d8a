#include "platform/views/SizeWatch.hpp"

#include <gdkmm/frameclock.h>

namespace tarvish {

SizeWatch::SizeWatch(Gtk::Widget& widget, Changed changed) : widget_(widget), changed_(std::move(changed)) {
    mapped_ = widget_.signal_map().connect([this] { follow(); });
    unmapped_ = widget_.signal_unmap().connect([this] {
        layout_.disconnect();
        width_ = height_ = 0;
    });
    if (widget_.get_mapped()) follow();
}

SizeWatch::~SizeWatch() {
    mapped_.disconnect();
    unmapped_.disconnect();
    layout_.disconnect();
}

void SizeWatch::follow() {
    layout_.disconnect();
    // The frame clock belongs to the window the widget is mapped in.
    if (auto clock = widget_.get_frame_clock()) layout_ = clock->signal_layout().connect([this] { check(); }, true);
    check();
}

void SizeWatch::check() {
    const int width = widget_.get_width(), height = widget_.get_height();
    if (width <= 0 || height <= 0 || (width == width_ && height == height_)) return;
    width_ = width;
    height_ = height;
    changed_(width, height);
}

}  // namespace tarvish
