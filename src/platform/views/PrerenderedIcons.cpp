#include "platform/views/PrerenderedIcons.hpp"

#include <gdkmm/paintable.h>
#include <gdkmm/snapshot.h>
#include <gdkmm/texture.h>
#include <gtk/gtk.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/Paths.hpp"

namespace tarvish::PrerenderedIcons {
namespace {

// Every icon with pictures has one at this size.
constexpr int someSize = 16;

// The pictures read so far, by icon and size in device pixels (an empty one: no such picture).
Glib::RefPtr<Gdk::Texture> texture(const std::string& name, int pixels) {
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Texture>> read;
    auto key = std::make_pair(name, pixels);
    if (auto it = read.find(key); it != read.end()) return it->second;
    Glib::RefPtr<Gdk::Texture> t;
    if (auto path = picture(name, pixels)) {
        try {
            t = Gdk::Texture::create_from_filename(*path);
        } catch (const Glib::Error&) {
            // An unreadable picture: the icon is drawn from its SVG.
        }
    }
    read.emplace(key, t);
    return t;
}

// The icon's size in the image: what the image asks for, less what the style sheet adds
// around the icon.
int iconSize(Gtk::Widget& image) {
    int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
    image.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    auto style = image.get_style_context();
    const auto margin = style->get_margin(), border = style->get_border(), padding = style->get_padding();
    return natural - image.get_margin_start() - image.get_margin_end() - margin.get_left() - margin.get_right() -
           border.get_left() - border.get_right() - padding.get_left() - padding.get_right();
}

// What an image with an icon name shows, drawn from the pictures: square, as large as the image
// asks (its icon size), never scaled up within a larger image, in the image's colour.
class Symbol : public Gdk::Paintable, public Glib::Object {
public:
    static Glib::RefPtr<Symbol> create(Gtk::Image& image, std::string name) {
        return Glib::make_refptr_for_instance<Symbol>(new Symbol(image, std::move(name)));
    }
    const std::string& name() const { return name_; }

protected:
    Symbol(Gtk::Image& image, std::string name)
        : Glib::ObjectBase(typeid(Symbol)), Gdk::Paintable(), Glib::Object(), image_(image), name_(std::move(name)) {}

    double get_intrinsic_aspect_ratio_vfunc() const override { return 1.0; }

    void snapshot_vfunc(const Glib::RefPtr<Gdk::Snapshot>& gdkSnapshot, double width, double height) override {
        auto* snapshot = GTK_SNAPSHOT(gdkSnapshot->gobj());
        const double size = std::min({static_cast<double>(iconSize(image_)), width, height});
        if (size <= 0) return;
        const int scale = image_.get_scale_factor();
        const graphene_rect_t where = GRAPHENE_RECT_INIT(static_cast<float>((width - size) / 2),
                                                         static_cast<float>((height - size) / 2),
                                                         static_cast<float>(size), static_cast<float>(size));
        const Gdk::RGBA colour = image_.get_style_context()->get_color();
        if (auto t = texture(name_, static_cast<int>(std::lround(size)) * scale)) {
            // A symbolic picture holds the icon's shape in its alpha and, in its colour channels,
            // which parts take another colour than the text's: ours take none.
            graphene_matrix_t matrix;
            graphene_vec4_t offset;
            const float alpha[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<float>(colour.get_alpha())};
            graphene_matrix_init_from_float(&matrix, alpha);
            graphene_vec4_init(&offset, static_cast<float>(colour.get_red()), static_cast<float>(colour.get_green()),
                               static_cast<float>(colour.get_blue()), 0);
            gtk_snapshot_push_color_matrix(snapshot, &matrix, &offset);
            gtk_snapshot_append_texture(snapshot, t->gobj(), &where);
            gtk_snapshot_pop(snapshot);
            return;
        }
        // No picture at this size: the icon theme draws it from the SVG, as before.
        auto theme = Gtk::IconTheme::get_for_display(image_.get_display());
        auto icon = theme->lookup_icon(name_, static_cast<int>(std::lround(size)), scale, image_.get_direction());
        if (!icon) return;
        GdkRGBA colours[4];
        for (auto& c : colours) c = *colour.gobj();
        gtk_snapshot_save(snapshot);
        gtk_snapshot_translate(snapshot, &where.origin);
        gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), gdkSnapshot->gobj(), size, size,
                                                 colours, 4);
        gtk_snapshot_restore(snapshot);
    }

private:
    Gtk::Image& image_;
    std::string name_;
};

const char* const followedKey = "tarvish-prerendered-icon";

void apply(Gtk::Image& image) {
    if (image.get_storage_type() != Gtk::Image::Type::ICON_NAME) return;
    // The icon's size is read from what the image asks for: an image given a size of its own
    // hides it, and keeps its icon name.
    int requestedWidth = -1, requestedHeight = -1;
    image.get_size_request(requestedWidth, requestedHeight);
    if (requestedWidth > 0 || requestedHeight > 0) return;
    const std::string name = image.get_icon_name();
    if (!picture(name, someSize)) return;
    image.set(Symbol::create(image, name));
}

}  // namespace

std::optional<std::string> picture(const std::string& iconName, int pixels) {
    if (iconName.empty() || pixels <= 0 || iconName.find('/') != std::string::npos) return std::nullopt;
    std::string path = Paths::resources() + "/icons/prerendered/" + std::to_string(pixels) + "/" + iconName + ".symbolic.png";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

void follow(Gtk::Image& image) {
    if (!image.get_data(followedKey)) {
        image.set_data(followedKey, &image);
        // A new icon name later on is drawn from its pictures too.
        image.property_icon_name().signal_changed().connect([&image] { apply(image); });
    }
    apply(image);
}

void follow(Gtk::Button& button) {
    if (auto* image = dynamic_cast<Gtk::Image*>(button.get_child())) follow(*image);
}

}  // namespace tarvish::PrerenderedIcons
