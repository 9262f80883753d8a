#pragma once
// ActivityPicture draws --render-activity <png> [explain]: the activity panel over the sample
// snapshot, still, with rounded, bordered corners, above the bar's 48-high charcoal row with the
// activity pill drawn open and "Speak", on a dark ground. With
// "explain" the first process's "What's this?" card is open with a finished, safe answer.
// Main thread, picture mode.
#include "platform/ModeCall.hpp"

namespace Gtk {
class Widget;
}

namespace tarvish::ActivityPicture {

constexpr const char* sampleAnswer =
    "Vitest in watch mode: it re-runs your tests every time a file changes. Claude started it 4 minutes ago "
    "to check the checkout fix. It's safe to stop; tests just won't re-run on their own.";
constexpr int panelWidth = 380;
constexpr int padding = 16;

// The picture's view (managed); `explained` opens the sample card.
Gtk::Widget* view(bool explained);
ModeResult render(const ModeCall& call);

}  // namespace tarvish::ActivityPicture
