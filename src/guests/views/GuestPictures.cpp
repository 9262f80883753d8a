#include "guests/views/GuestPictures.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include "guests/GuestKeys.hpp"
#include "guests/views/KeyAskView.hpp"
#include "guests/views/KeysView.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/views/PictureRenderer.hpp"

namespace tarvish::GuestPictures {

namespace {

constexpr int keysPadding = 18;
constexpr int keysWidth = 520 + 2 * keysPadding;
constexpr int keyAskWidth = 460;

void pictureStyle() {
    static bool done = false;
    if (done) return;
    done = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".keys-picture { background-color: #141414; } .keyask-picture { background-color: #202020; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Draws `content` in a frame of the given class at `width`, as tall as it needs.
bool draw(Gtk::Widget* content, const char* frameClass, int padding, int width, const std::string& path) {
    pictureStyle();
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->add_css_class(frameClass);
    if (padding > 0) content->set_margin(padding);
    frame->append(*content);
    bool written = PictureRenderer::renderFitted(frame, width, path);
    return written;
}

}  // namespace

ModeResult renderKeys(const ModeCall& call) {
    if (!Gdk::Display::get_default()) return false;
    ProcessMode::setPicturesOnly(true);
    GuestKeys::picture = std::map<std::string, bool>{{"chatgpt", true}, {"grok", false}, {"gemini", false}};
    GuestKeys::pictureTail = std::map<std::string, std::string>{{"chatgpt", "Q7x2"}};
    GuestModels::picture = std::map<std::string, std::string>{{"chatgpt", "gpt-6.2-astra"}};
    auto* view = Gtk::make_managed<KeysView>(true, std::string("gemini"));
    return draw(view, "keys-picture", keysPadding, keysWidth, *call.after());
}

ModeResult renderKeyAsk(const ModeCall& call) {
    if (!Gdk::Display::get_default()) return false;
    std::vector<std::string> providers;
    for (size_t i = call.at + 2; i < call.args.size(); ++i) providers.push_back(call.args[i]);
    if (providers.empty()) providers.push_back("grok");
    auto model = KeyAsk::create(providers, [](std::vector<std::string>) {});
    auto* view = Gtk::make_managed<KeyAskView>(model);
    bool written = draw(view, "keyask-picture", 0, keyAskWidth, *call.after());
    return written;
}

}  // namespace tarvish::GuestPictures
