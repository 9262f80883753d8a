#pragma once
// The mode jobs that need no display, registered with ModeDispatcher by the entry point.
// Each subsystem's issue adds its job here. Main thread.
namespace tarvish::ModeJobs {

void registerAll();

}  // namespace tarvish::ModeJobs
