#pragma once
// The picture jobs of the command-line modes (they need a display), registered with
// ModeDispatcher by the entry point. Each subsystem's issue adds its picture job here.
// Main thread.
namespace tarvish::PictureJobs {

void registerAll();

}  // namespace tarvish::PictureJobs
