#include "hover/views/HoverButtons.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/separator.h>

#include <map>

#include "guests/Guest.hpp"
#include "hover/views/HoverStyle.hpp"

namespace tarvish {

namespace {

constexpr const char* noGuests = "No guests yet: add one with Add to chat";

// A button's face: symbol and label. In a button of fixed width (`fixed`) the label takes the
// width that is left and wraps onto a second line, then ends with "…", where a long label does
// not fit this system's font; it never widens the button.
Gtk::Box* face(const std::string& label, const char* icon, int trailing, bool fixed = false) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    row->add_css_class("hover-face");
    row->set_margin_end(trailing);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    image->set_size_request(18, -1);
    row->append(*image);
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    if (fixed) {
        text->set_wrap(true);
        text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        text->set_lines(2);
        text->set_ellipsize(Pango::EllipsizeMode::END);
        text->set_max_width_chars(1);  // its natural width: no more than the button gives it
        text->set_xalign(0);
        text->set_hexpand(true);
    }
    row->append(*text);
    row->set_valign(Gtk::Align::CENTER);
    return row;
}

}  // namespace

HoverButtons::HoverButtons(HoverButtonStyle style, bool openable, std::vector<std::string> shareTargets,
                           std::function<void(const HoverAction&)> act, bool still)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2),
      style_(style),
      openable_(openable),
      targets_(std::move(shareTargets)),
      act_(std::move(act)),
      still_(still) {
    build();
}

Gtk::Widget* HoverButtons::big(const std::string& label, const char* icon, int width, HoverAction action) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class("hover-big");
    b->set_focus_on_click(false);
    const bool fixed = width > 0 || style_ == HoverButtonStyle::column || style_ == HoverButtonStyle::grid;
    auto* f = face(label, icon, 12, fixed);
    f->set_halign(fixed ? Gtk::Align::FILL : Gtk::Align::START);
    b->set_child(*f);
    b->set_size_request(fixed ? (width > 0 ? width : buttonWidth) : -1, 38);
    b->signal_clicked().connect([this, action] {
        if (act_) act_(action);
    });
    return b;
}

Gtk::Widget* HoverButtons::split(const std::string& label, const char* icon, HoverAction main, const char* help,
                                 bool shareMenu) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    box->add_css_class("hover-split");
    const bool fixed = style_ == HoverButtonStyle::column || style_ == HoverButtonStyle::grid;
    box->set_size_request(fixed ? buttonWidth : -1, 38);
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class("hover-main");
    b->set_focus_on_click(false);
    auto* f = face(label, icon, 6, fixed);
    f->set_halign(fixed ? Gtk::Align::FILL : Gtk::Align::START);
    b->set_child(*f);
    b->set_hexpand(fixed);
    b->signal_clicked().connect([this, main] {
        if (act_) act_(main);
    });
    box->append(*b);
    auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
    divider->add_css_class("hover-divider");
    divider->set_valign(Gtk::Align::CENTER);
    box->append(*divider);
    auto* arrow = Gtk::make_managed<Gtk::Image>();
    arrow->set_from_icon_name("tarvish-chevron.down-symbolic");
    arrow->add_css_class("hover-arrow");
    if (still_) {
        arrow->set_size_request(24, 38);
        box->append(*arrow);
        return box;
    }
    auto menu = Gio::Menu::create();
    if (!shareMenu) {
        menu->append("Copy as is", "hover.copy-raw");
    } else if (targets_.empty()) {
        // A line of text without an action: shown, never chosen.
        menu->append(noGuests, "hover.none");
    } else {
        for (const auto& who : targets_) {
            auto item = Gio::MenuItem::create("Share with " + Guest::name(who), "");
            item->set_action_and_target("hover.share-with", Glib::Variant<Glib::ustring>::create(who));
            menu->append_item(item);
        }
    }
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_menu_model(menu);
    button->set_child(*arrow);
    button->set_size_request(24, 38);
    button->set_tooltip_text(help);
    button->set_has_frame(false);
    box->append(*button);
    return box;
}

Gtk::Widget* HoverButtons::closeCross() {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->add_css_class("hover-close");
    b->set_icon_name("tarvish-xmark-symbolic");
    b->set_tooltip_text("Close");
    b->set_focus_on_click(false);
    const bool tall = style_ == HoverButtonStyle::row || style_ == HoverButtonStyle::below;
    b->set_size_request(26, tall ? 38 : 26);
    b->set_valign(tall ? Gtk::Align::CENTER : Gtk::Align::START);
    b->signal_clicked().connect([this] {
        if (act_) act_(HoverAction::of(HoverAction::Kind::close));
    });
    return b;
}

void HoverButtons::build() {
    HoverStyle::install();
    add_css_class("hover-bar");
    if (style_ == HoverButtonStyle::below) add_css_class("below");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);

    if (!still_) {
        auto group = Gio::SimpleActionGroup::create();
        group->add_action("copy-raw", [this] {
            if (act_) act_(HoverAction::of(HoverAction::Kind::copyRaw));
        });
        group->add_action_with_parameter("share-with", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& v) {
            auto who = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get();
            if (act_) act_(HoverAction::shareWith(who));
        });
        insert_action_group("hover", group);
    }

    using Kind = HoverAction::Kind;
    std::vector<Gtk::Widget*> items;
    items.push_back(split("Copy", "tarvish-doc.on.doc-symbolic", HoverAction::of(Kind::copy), "More ways to copy", false));
    items.push_back(split("Share", "tarvish-square.and.arrow.up-symbolic", HoverAction::of(Kind::share), "Share with a guest", true));
    if (openable_) items.push_back(big("Open", "tarvish-arrow.up.right.square-symbolic", 0, HoverAction::of(Kind::open)));
    items.push_back(big("Create Button", "tarvish-bolt-symbolic", 0, HoverAction::of(Kind::createButton)));
    const bool askSpans = style_ == HoverButtonStyle::grid && (items.size() + 1) % 2 == 1;
    items.push_back(big("Ask", "tarvish-sparkle-symbolic", askSpans ? 2 * buttonWidth + 4 : 0, HoverAction::of(Kind::askOpen)));

    switch (style_) {
        case HoverButtonStyle::column: {
            auto* col = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            for (auto* w : items) col->append(*w);
            append(*col);
            break;
        }
        case HoverButtonStyle::grid: {
            auto* grid = Gtk::make_managed<Gtk::Grid>();
            grid->set_column_spacing(4);
            grid->set_row_spacing(4);
            for (size_t i = 0; i < items.size(); ++i) {
                const int row = static_cast<int>(i / 2), col = static_cast<int>(i % 2);
                const bool alone = i + 1 == items.size() && items.size() % 2 == 1;
                grid->attach(*items[i], col, row, alone ? 2 : 1, 1);
            }
            append(*grid);
            break;
        }
        case HoverButtonStyle::row:
        case HoverButtonStyle::below:
            set_spacing(4);
            for (auto* w : items) {
                w->set_valign(Gtk::Align::CENTER);
                append(*w);
            }
            break;
    }
    append(*closeCross());
}

HoverPlace::Sizes HoverButtons::sizes(bool openable) {
    static std::map<bool, HoverPlace::Sizes> cache;
    if (auto it = cache.find(openable); it != cache.end()) return it->second;
    auto measure = [openable](HoverButtonStyle style) {
        HoverButtons bar(style, openable, {}, {}, true);
        int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
        bar.measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
        bar.measure(Gtk::Orientation::VERTICAL, natW, minH, natH, b1, b2);
        return HoverSize{static_cast<double>(natW), static_cast<double>(natH)};
    };
    HoverPlace::Sizes s{measure(HoverButtonStyle::column), measure(HoverButtonStyle::grid), measure(HoverButtonStyle::row),
                        measure(HoverButtonStyle::below)};
    cache[openable] = s;
    return s;
}

}  // namespace tarvish
