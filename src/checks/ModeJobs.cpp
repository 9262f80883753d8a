#include "checks/ModeJobs.hpp"

#include "checks/ModeDispatcher.hpp"
#include "windows/GridLayout.hpp"

namespace tarvish::ModeJobs {

void registerAll() {
    ModeDispatcher::registerJob("--check-grid", [](const ModeCall&) -> ModeResult { return GridLayout::selfCheck(); });
}

}  // namespace tarvish::ModeJobs
