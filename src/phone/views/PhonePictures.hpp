#pragma once
// The phone window's picture (--render-phone-setup): the pairing window's content at its
// download step, at its fitting size over the window's background. The code it shows holds the
// maker's page for the phone app, never a pairing link or a key; the link is not started.
// Main thread.
#include <string>

#include "platform/ModeCall.hpp"

namespace tarvish::PhonePictures {

// Draws the download step into the PNG at `path`; true when it was written.
bool renderSetup(const std::string& path);

// The --render-phone-setup mode: <png>.
ModeResult renderSetupMode(const ModeCall& call);

}  // namespace tarvish::PhonePictures
