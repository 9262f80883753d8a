/*
 * Draws two fixed pictures of the tab strip with the real widgets, not a drawn copy. `render` gets
 * a widget tree from `view` and passes it to the picture renderer. `view` refuses an unknown name
 * or a missing display, then turns on picture mode, installs the styles and calls the builder for
 * that name. Each builder first sets the static `picture` values and registers the sample session,
 * and only then makes the strip, because the strip reads that state while it is built. Nothing
 * here resets that state afterwards.
 */
#include "windows/views/StripPictures.hpp"

#include <gdkmm/display.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <map>

#include "kit/Palette.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/BarModel.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/ProcessMode.hpp"
#include "room/views/AddToChatView.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/TabStrip.hpp"

namespace tarvish::StripPictures {

namespace {

const char* const folder = "/Users/you/Projects/shop-api";

// The one sample session the strip shows, registered as the only and active tab.
void registerSample(WindowContext& windows, const std::string& id) {
    auto session = windows.host.makeSession(id, folder);
    session->cwd.set(folder);
    session->title.set("shop-api");
    session->configureTerminal();
    windows.host.adoptWithBar(session);
    BarModel bar;
    bar.sessionId = id;
    bar.claudeSessionId = "picture";
    bar.claudeActive = true;
    windows.table.bars.setEntry(id, bar);
    // Replaces the whole order instead of adding to it, so a second picture drawn in the same
    // process still shows one tab.
    windows.table.order.set({id});
    windows.table.activeId.set(id);
}

void installStyle() {
    MainStyle::install();
    StyleSheet::install("strip-pictures", [] {
        return std::string(".strip-picture { background-color: #141414; }\n"
                           ".strip-picture-caption { font-size: 11px; font-weight: 600; color: ") +
               css(Palette::dim) + "; }\n"
               ".strip-picture-round { border-radius: 8px; }\n"
               ".strip-picture-window { background-color: " + css(Palette::charcoal) + "; border-radius: 11px; }\n"
               ".strip-picture-list { border-radius: 10px; box-shadow: 0 4px 12px rgba(0,0,0,0.5); }\n"
               ".strip-picture-terminal { background-color: " + css(Palette::charcoal) + "; }\n";
    });
}

// The dark surround. Its room is the child's margin: a picture is as wide as its root's
// content, which leaves out CSS padding.
Gtk::Widget* surround(Gtk::Widget& child) {
    // With 18 pixels on each side, a strip of 1100 makes a picture of 1100 + 2 * 18 = 1136, the
    // width `render` asks for.
    child.set_margin(margin);
    auto* outer = Gtk::make_managed<Gtk::Box>();
    outer->add_css_class("strip-picture");
    outer->append(child);
    return outer;
}

Gtk::Widget* strip(WindowContext& windows, std::optional<bool> fullScreen, bool round) {
    auto* s = Gtk::make_managed<TabStrip>(windows, true, fullScreen);
    s->rebuild();
    s->set_size_request(stripWidth, -1);
    // Undoes the expansion that the `TabStrip` constructor turns on. Together with the start
    // alignment it holds the strip at its requested width.
    s->set_hexpand(false);
    s->set_halign(Gtk::Align::START);
    // The radius alone rounds only the strip's own background; hiding the overflow cuts its
    // children to the same corners. `addChat` passes false because its window column does the
    // clipping.
    if (round) {
        s->add_css_class("strip-picture-round");
        s->set_overflow(Gtk::Overflow::HIDDEN);
    }
    return s;
}

Gtk::Widget* topRows(WindowContext& windows) {
    RoomStore::picture = std::vector<std::string>{"grok"};
    registerSample(windows, "picture-top");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    // Both strips show the same session and differ only in the flag, which stands in for the
    // window's own full-screen state.
    for (const auto& [caption, full] : {std::pair{"Windowed", false}, std::pair{"Full screen", true}}) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        auto* label = Gtk::make_managed<Gtk::Label>(caption);
        label->add_css_class("strip-picture-caption");
        label->set_halign(Gtk::Align::START);
        row->append(*label);
        row->append(*strip(windows, full, true));
        column->append(*row);
    }
    return surround(*column);
}

Gtk::Widget* addChat(WindowContext& windows) {
    GuestKeys::picture = std::map<std::string, bool>{{"chatgpt", true}, {"grok", true}, {"gemini", false}};
    RoomStore::picture = std::vector<std::string>{"chatgpt"};
    registerSample(windows, "picture-bar");
    AddToChatSwitch::pictureOn = true;

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->add_css_class("strip-picture-window");
    column->set_overflow(Gtk::Overflow::HIDDEN);
    column->append(*strip(windows, std::nullopt, false));
    auto* divider = Gtk::make_managed<Gtk::Box>();
    divider->add_css_class("divider");
    column->append(*divider);

    auto* below = Gtk::make_managed<Gtk::Overlay>();
    auto* terminal = Gtk::make_managed<Gtk::Box>();
    terminal->add_css_class("strip-picture-terminal");
    // The box is empty, so this request gives it its size. An overlay is measured by its main
    // child, so the list laid over it adds no height to the picture.
    terminal->set_size_request(stripWidth, 350);
    below->set_child(*terminal);
    auto* list = Gtk::make_managed<AddToChatList>("picture", RoomStore::shared(), std::string("gemini"));
    list->add_css_class("strip-picture-list");
    list->set_overflow(Gtk::Overflow::HIDDEN);
    list->set_halign(Gtk::Align::START);
    list->set_valign(Gtk::Align::START);
    // With start alignment on both axes the margins act as coordinates: the list's corner lies 575
    // pixels from the left and 8 below the divider.
    list->set_margin_start(575);
    list->set_margin_top(8);
    below->add_overlay(*list);
    below->set_clip_overlay(*list, false);
    column->append(*below);
    return surround(*column);
}

}  // namespace

bool draws(const std::string& name) { return name == "toprow" || name == "addchat"; }

Gtk::Widget* view(WindowContext& windows, const std::string& name) {
    // Both refusals come before any shared state is touched, so a null result leaves the styles,
    // the mode and the session table as they were.
    if (!draws(name) || !Gdk::Display::get_default()) return nullptr;
    // Must come before the builders: `registerSample` configures a terminal, and picture mode is
    // what keeps a shell from being started for it.
    ProcessMode::setPicturesOnly(true);
    installStyle();
    // `draws` has already turned away other names, so whatever is not "toprow" is "addchat".
    return name == "toprow" ? topRows(windows) : addChat(windows);
}

bool render(WindowContext& windows, const std::string& name, const std::string& path) {
    Gtk::Widget* v = view(windows, name);
    if (!v) return false;
    return PictureRenderer::renderFitted(v, stripWidth + 2 * margin, path);
}

}  // namespace tarvish::StripPictures
