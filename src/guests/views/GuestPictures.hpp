#pragma once
// The picture modes of the guest windows: --render-keys (the Agents window with sample keys, the
// Gemini row's editor open) and --render-keyask (the add-a-key panel for the given providers,
// Grok when none is given). Main thread, with a display.
#include "platform/ModeCall.hpp"

namespace tarvish::GuestPictures {

ModeResult renderKeys(const ModeCall& call);
ModeResult renderKeyAsk(const ModeCall& call);

}  // namespace tarvish::GuestPictures
