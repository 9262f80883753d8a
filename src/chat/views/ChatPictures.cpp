#include "chat/views/ChatPictures.hpp"

#include <iostream>

#include "transcript/ChatLogCache.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish::ChatPictures {

bool draw(const std::vector<ChatItem>& items, bool group, const std::string& path) {
    ChatModel model(items, pictureCover);
    ChatOverlay::Options options;
    options.still = true;
    options.open = BubblesPicture::open(items);
    options.stillGroup = group;
    auto* view = Gtk::make_managed<ChatOverlay>(model, std::weak_ptr<Session>(), &appEngine(), options);
    return PictureRenderer::renderFitted(view, static_cast<int>(pictureWidth), path);
}

ModeResult renderBubbles(const ModeCall& call) {
    if (!Gdk::Display::get_default()) return false;
    const std::string transcript = *call.after(1);
    const std::string png = *call.after(2);
    std::size_t count = BubblesPicture::defaultCount;
    bool group = false;
    for (std::size_t n = 3; call.after(n); ++n) {
        const std::string& a = *call.after(n);
        if (a == "group") group = true;
        else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos) count = std::stoul(a);
    }
    CoreEngine& engine = appEngine();
    auto says = [&engine](const char* name) {
        return [&engine, name](const std::string& text) { return engine.string(name, {text}) == "1"; };
    };
    auto all = ChatLogCache::shared().items(transcript, says("asksUser"), says("stepFailed"));
    const bool written = draw(BubblesPicture::items(std::move(all), count, group, std::chrono::system_clock::now()), group, png);
    // Only a written file is reported; without one the mode fails instead of exiting quietly.
    if (written) std::cout << "wrote " << png << std::endl;
    return written;
}

}  // namespace tarvish::ChatPictures
