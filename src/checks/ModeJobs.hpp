#pragma once
// The mode jobs that need no display, registered with ModeDispatcher by the entry point.
// Each subsystem's issue adds its job here. Main thread.
#include <iosfwd>
#include <string>

namespace tarvish::ModeJobs {

void registerAll();

// --play-voice: plays one clip of the category and waits for it; 0 when it played, 1 when no
// clip was found, 2 (with the usage line) for a name that is no category.
int playVoice(const std::string& name, std::ostream& out);

}  // namespace tarvish::ModeJobs
