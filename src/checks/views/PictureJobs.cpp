#include "checks/views/PictureJobs.hpp"

#include "activity/views/ActivityPicture.hpp"
#include "checks/views/SharePictures.hpp"
#include "chat/views/ChatPictures.hpp"
#include "guests/views/GuestPictures.hpp"
#include "hover/views/HoverPicture.hpp"
#include "plugins/views/PluginsPictures.hpp"
#include "windows/views/GridPictureView.hpp"

namespace tarvish::PictureJobs {

void registerAll() {
    ModeDispatcher::registerJob("--render-grid", GridPicture::renderMode);
    // The phone and move pictures come with their subsystems.
    ModeDispatcher::registerJob("--render-bubbles", ChatPictures::renderBubbles);
    ModeDispatcher::registerJob("--check-plugins-window", PluginsPictures::checkWindow);
    ModeDispatcher::registerJob("--render-plugins", PluginsPictures::render);
    ModeDispatcher::registerJob("--render-keys", GuestPictures::renderKeys);
    ModeDispatcher::registerJob("--render-keyask", GuestPictures::renderKeyAsk);
    // A picture that was not written fails the mode, with the same output.
    ModeDispatcher::registerJob("--render-share", SharePictures::render);
    ModeDispatcher::registerJob("--render-hover", HoverPicture::render);
    ModeDispatcher::registerJob("--render-activity", ActivityPicture::render);
}

}  // namespace tarvish::PictureJobs
