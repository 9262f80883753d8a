#include "checks/views/PictureJobs.hpp"

namespace tarvish::PictureJobs {

void registerAll() {
    // No picture job is in this build yet: the grid, hover, keys, phone, move, plugins,
    // activity and bubbles pictures come with their subsystems.
}

}  // namespace tarvish::PictureJobs
