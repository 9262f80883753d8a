/*
 * Connects the picture flags to the functions that draw them, by registering one job for each with
 * ModeDispatcher. Functions that already take a ModeCall are handed over as they are; the others
 * are wrapped in a lambda that takes the arguments apart and fetches the application state they
 * need. Nothing is drawn here: a job runs when ModeDispatcher::run picks its flag, so registerAll
 * has to come first.
 */
#include "checks/views/PictureJobs.hpp"

#include "activity/views/ActivityPicture.hpp"
#include "app/AppPhoneContext.hpp"
#include "app/AppState.hpp"
#include "checks/views/SharePictures.hpp"
#include "checks/views/StoryPicture.hpp"
#include "chat/views/ChatPictures.hpp"
#include "chat/views/GuestChatPictures.hpp"
#include "guests/views/GuestPictures.hpp"
#include "hover/views/HoverPicture.hpp"
#include "outside/views/MovePicture.hpp"
#include "phone/views/PhonePictures.hpp"
#include "plugins/views/PluginsPictures.hpp"
#include "room/RoomStore.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/GridPictureView.hpp"
#include "windows/views/StripPictures.hpp"

namespace tarvish::PictureJobs {

void registerAll() {
    ModeDispatcher::registerJob("--render-grid", [](const ModeCall& call) -> ModeResult {
        return GridPicture::renderMode(AppState::shared().windowContext(), call);
    });
    // AppState is asked for inside the lambda, when the job runs, not while registering. The path
    // can be dereferenced because the flag's row demands one value.
    ModeDispatcher::registerJob("--render-phone-setup", [](const ModeCall& call) -> ModeResult {
        return PhonePictures::renderSetup(*call.after(), *appPhoneContext(AppState::sharedPtr()));
    });
    ModeDispatcher::registerJob("--render-bubbles", ChatPictures::renderBubbles);
    ModeDispatcher::registerJob("--check-plugins-window", PluginsPictures::checkWindow);
    ModeDispatcher::registerJob("--render-plugins", PluginsPictures::render);
    ModeDispatcher::registerJob("--render-keys", GuestPictures::renderKeys);
    ModeDispatcher::registerJob("--render-keyask", GuestPictures::renderKeyAsk);
    // A picture that was not written fails the mode, with the same output.
    ModeDispatcher::registerJob("--render-share", SharePictures::render);
    // The hover pictures: the tab strip's two come from the window's views, the chat with guests
    // from the chat's, the others (the terminal pane) from the select overlay's.
    ModeDispatcher::registerJob("--render-hover", [](const ModeCall& call) -> ModeResult {
        // The optional second argument chooses the picture. The strip is asked first, then the
        // guest chat; a name neither of them draws, or no name, goes to HoverPicture with the
        // whole call.
        const auto name = call.after(2);
        if (name && StripPictures::draws(*name))
            return StripPictures::render(AppState::shared().windowContext(), *name, *call.after());
        if (name && GuestChatPictures::draws(*name)) return GuestChatPictures::render(*name, *call.after());
        return HoverPicture::render(call);
    });
    ModeDispatcher::registerJob("--render-activity", ActivityPicture::render);
    ModeDispatcher::registerJob("--render-story", StoryPicture::renderMode);
    ModeDispatcher::registerJob("--render-move", MovePicture::renderMode);
    ModeDispatcher::registerJob("--render-move-frames", MovePicture::renderFramesMode);
    // Not a mode job: this fills a hook in RoomStore, so room code can have the tile drawn without
    // including the view.
    RoomStore::drawInviteTile = [] { MovePicture::guestsTile(); };
}

}  // namespace tarvish::PictureJobs
