#pragma once
// The phone window's picture (--render-phone-setup): the pairing window's content at its
// download step, at its fitting size over the window's background. The code it shows holds the
// maker's page for the phone app, never a pairing link or a key; the link is not started.
// Main thread.
#include <string>

namespace tarvish {
struct PhoneContext;
}

namespace tarvish::PhonePictures {

// Draws the download step into the PNG at `path`; true when it was written. The website comes
// from the context's configuration, read again here.
bool renderSetup(const std::string& path, PhoneContext& context);

}  // namespace tarvish::PhonePictures
