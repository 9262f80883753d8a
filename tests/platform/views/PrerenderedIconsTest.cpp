// Icons drawn from the pictures made at build time look exactly as GTK draws them from their SVG
// files: the same pixels for each icon, size, colour and room around it, and a size or an icon
// without pictures is still drawn (or named) as before.
#include "platform/views/PrerenderedIcons.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "../../gui/GuiSupport.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish {
namespace {

struct Case {
    const char* icon;
    int size;
    const char* colour;
    int room;  // the room the image is given when larger than the icon, else 0
    bool hasPicture;
};

std::vector<guint8> pixels(const Glib::RefPtr<Gdk::Texture>& t) {
    if (!t) return {};
    std::vector<guint8> out(static_cast<size_t>(t->get_width() * t->get_height() * 4));
    t->download(out.data(), static_cast<gsize>(t->get_width() * 4));
    return out;
}

TEST(PrerenderedIcons, DrawTheSamePixelsAsTheIconTheme) {
    test::ensureGtk();
    const std::vector<Case> cases = {
        {"tarvish-plus-symbolic", 12, "#ff8800", 0, true},
        {"tarvish-xmark-symbolic", 9, "rgba(255,255,255,0.6)", 0, true},
        {"tarvish-bubble-fill-symbolic", 11, "#7aa2f7", 0, true},
        {"tarvish-chevron.down-symbolic", 8, "#9a9a9a", 0, true},
        {"tarvish-plus-symbolic", 11, "#d0d0d0", 32, true},  // centred in a larger image
        {"tarvish-mic-symbolic", 17, "#20c020", 0, false},   // no picture at this size: the SVG
    };
    std::string css;
    for (size_t i = 0; i < cases.size(); ++i)
        css += ".icon-case-" + std::to_string(i) + " { -gtk-icon-size: " + std::to_string(cases[i].size) +
               "px; color: " + cases[i].colour + "; }\n";
    // The icon theme finds our icons where the application's style sheets put them.
    StyleSheet::install("", [] { return std::string(); }, {.barIcons = true});
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    Gtk::Window window;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    window.set_child(*column);
    std::vector<std::pair<Gtk::Image*, Gtk::Image*>> pairs;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        std::pair<Gtk::Image*, Gtk::Image*> pair;
        for (auto** image : {&pair.first, &pair.second}) {
            *image = Gtk::make_managed<Gtk::Image>();
            (*image)->set_from_icon_name(cases[i].icon);
            (*image)->add_css_class("icon-case-" + std::to_string(i));
            // A button's room: the image fills a box larger than its icon.
            auto* room = Gtk::make_managed<Gtk::Box>();
            if (cases[i].room) room->set_size_request(cases[i].room, cases[i].room);
            (*image)->set_hexpand(true);
            room->append(**image);
            row->append(*room);
        }
        PrerenderedIcons::follow(*pair.second);
        EXPECT_EQ(PrerenderedIcons::picture(cases[i].icon, cases[i].size).has_value(), cases[i].hasPicture)
            << cases[i].icon << " at " << cases[i].size;
        column->append(*row);
        pairs.push_back(pair);
    }
    window.present();
    ASSERT_TRUE(test::runUntil([&] { return pairs.back().second->get_width() > 0; }, 10));
    test::settle(0.3);
    for (size_t i = 0; i < cases.size(); ++i) {
        auto theme = pixels(PictureRenderer::picture(*pairs[i].first));
        auto ours = pixels(PictureRenderer::picture(*pairs[i].second));
        ASSERT_FALSE(theme.empty()) << cases[i].icon;
        EXPECT_EQ(theme, ours) << cases[i].icon << " at " << cases[i].size << " in " << cases[i].colour;
        // Something was drawn, not an empty square on both sides.
        bool inked = false;
        for (size_t k = 3; k < ours.size(); k += 4) inked = inked || ours[k] != 0;
        EXPECT_TRUE(inked) << cases[i].icon;
    }
    window.unset_child();
    Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), provider);
}

TEST(PrerenderedIcons, AnIconWithoutPicturesOrAnImageOfItsOwnSizeKeepsItsName) {
    test::ensureGtk();
    Gtk::Image image;
    image.set_from_icon_name("tarvish-key-symbolic");
    PrerenderedIcons::follow(image);
    EXPECT_EQ(image.get_icon_name(), "tarvish-key-symbolic");
    // A later name with pictures is followed, and one without is shown by name again.
    image.set_from_icon_name("tarvish-plus-symbolic");
    EXPECT_EQ(image.get_storage_type(), Gtk::Image::Type::PAINTABLE);
    image.set_from_icon_name("tarvish-key-symbolic");
    EXPECT_EQ(image.get_icon_name(), "tarvish-key-symbolic");

    Gtk::Image sized;
    sized.set_size_request(32, 32);
    sized.set_from_icon_name("tarvish-plus-symbolic");
    PrerenderedIcons::follow(sized);
    EXPECT_EQ(sized.get_icon_name(), "tarvish-plus-symbolic");
}

}  // namespace
}  // namespace tarvish
