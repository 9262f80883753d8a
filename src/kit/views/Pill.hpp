#pragma once
// Pill is the rounded button of the bar's widget kit, reused by every window: an optional
// coloured dot, an optional symbol, the label, and an optional orange attention dot, in the
// look of its PillStyle (BarStyle's "pill-*" classes; a tool pill's own colour is its own
// style provider). The tooltip is the help text, else the label. The hover, pressed and
// disabled looks are the kit's shared press style. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "kit/PillStyle.hpp"

namespace tarvish {

class Pill : public Gtk::Button {
public:
    struct Fields {
        std::string label;
        std::optional<std::string> icon;  // a bar icon name, drawn through BarSymbols::symbol
        std::optional<std::string> dot;   // a hex colour
        PillStyle style;
        std::optional<std::string> help;
        bool badge = false;
        bool enabled = true;
        bool operator==(const Fields&) const = default;
    };

    Pill();
    explicit Pill(const Fields& fields);
    // Shows the fields; parts that did not change are left alone.
    void set(const Fields& fields);
    const Fields& fields() const { return fields_; }

private:
    Fields fields_;
    bool first_ = true;
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::DrawingArea dot_;
    Gtk::Image icon_;
    Gtk::Label label_;
    Gtk::Box badge_;
    Glib::RefPtr<Gtk::CssProvider> toolColour_;
};

}  // namespace tarvish
