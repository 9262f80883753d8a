#pragma once
// ScreenCapture is our door to the desktop portal's screenshot (libportal): the user picks what
// to capture in the desktop's own dialog, and the portal saves the picture. Asynchronous; the
// completion runs once on the main thread. Main thread only.
#include <functional>
#include <string>

namespace tarvish::ScreenCapture {

enum class Outcome {
    taken,        // `uri` names the saved picture (a file: address)
    cancelled,    // the user closed the dialog
    unavailable,  // no session bus, no portal, or the portal failed
};

void portal(std::function<void(Outcome, std::string uri)> done);

}  // namespace tarvish::ScreenCapture
