#include "activity/views/ActivityLabels.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/attrlist.h>

#include <cmath>
#include <set>

#include "platform/views/Colour.hpp"

namespace tarvish::ActivityLabels {

namespace {

guint16 channel(float v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535)); }

// One class per colour ("activity-ink-rrggbb"), its rule added to one provider as colours appear.
std::string inkClass(const std::string& hex) {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    static std::set<std::string> known;
    static std::string rules;
    const std::string colour = css(hex);
    const std::string name = "activity-ink-" + colour.substr(1);
    if (known.insert(colour).second) {
        rules += "." + name + " { color: " + colour + "; }\n";
        if (!provider) {
            provider = Gtk::CssProvider::create();
            if (auto display = Gdk::Display::get_default())
                Gtk::StyleContext::add_provider_for_display(display, provider,
                                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
        }
        provider->load_from_data(rules);
    }
    return name;
}

}  // namespace

void set(Gtk::Label& label, const std::string& text, double size, int weight, const std::string& colour,
         Digits digits, bool monospace) {
    if (label.get_text().raw() != text) label.set_text(text);
    Pango::AttrList attrs;
    auto sizeAttr = Pango::Attribute::create_attr_size_absolute(static_cast<int>(std::lround(size * PANGO_SCALE)));
    attrs.insert(sizeAttr);
    auto weightAttr = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(weight));
    attrs.insert(weightAttr);
    GdkRGBA c = rgba(colour);
    auto fg = Pango::Attribute::create_attr_foreground(channel(c.red), channel(c.green), channel(c.blue));
    attrs.insert(fg);
    if (digits == Digits::fixed) {
        auto features = Pango::Attribute::create_attr_font_features("tnum");
        attrs.insert(features);
    }
    if (monospace) {
        auto family = Pango::Attribute::create_attr_family("Monospace");
        attrs.insert(family);
    }
    label.set_attributes(attrs);
}

Gtk::Label* make(const std::string& text, double size, int weight, const std::string& colour, Digits digits,
                 bool monospace) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_valign(Gtk::Align::CENTER);
    set(*label, text, size, weight, colour, digits, monospace);
    return label;
}

void wrap(Gtk::Label& label) {
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_xalign(0);
    label.set_max_width_chars(1);
    label.set_hexpand(true);
}

void oneLine(Gtk::Label& label, bool middle) {
    label.set_single_line_mode(true);
    label.set_ellipsize(middle ? Pango::EllipsizeMode::MIDDLE : Pango::EllipsizeMode::END);
}

void tint(Gtk::Widget& widget, const std::string& colour) {
    for (const auto& c : widget.get_css_classes())
        if (c.raw().rfind("activity-ink-", 0) == 0) widget.remove_css_class(c);
    widget.add_css_class(inkClass(colour));
}

}  // namespace tarvish::ActivityLabels
