#pragma once
// DotStack is the kit's collapsed tool list: up to five overlapping tool-coloured dots and the
// word "Tools" on a grey capsule; a click opens the tools. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

namespace tarvish {

class DotStack : public Gtk::Button {
public:
    static constexpr size_t maxDots = 5;
    DotStack();
    void set(const std::vector<std::string>& colors);
    // The colours drawn (at most five).
    const std::vector<std::string>& shown() const { return colors_; }

private:
    std::vector<std::string> colors_;
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::DrawingArea dots_;
    Gtk::Label label_{"Tools"};
};

}  // namespace tarvish
