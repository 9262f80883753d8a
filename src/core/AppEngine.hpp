#pragma once
// The application's one core-script host, for code that needs the script and nothing else of the
// application (the guests, the room's hover jobs, the chat pictures). It is the engine of the
// application's shared state, created with it on first use; the application defines this
// function, so the code that calls it includes nothing above core/. Main thread only.
namespace tarvish {

class CoreEngine;

CoreEngine& appEngine();

}  // namespace tarvish
