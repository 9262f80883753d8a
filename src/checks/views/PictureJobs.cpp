#include "checks/views/PictureJobs.hpp"

#include "plugins/views/PluginsPictures.hpp"

namespace tarvish::PictureJobs {

void registerAll() {
    // The grid, hover, keys, phone, move, activity and bubbles pictures come with their
    // subsystems.
    ModeDispatcher::registerJob("--check-plugins-window", PluginsPictures::checkWindow);
    ModeDispatcher::registerJob("--render-plugins", PluginsPictures::render);
}

}  // namespace tarvish::PictureJobs
