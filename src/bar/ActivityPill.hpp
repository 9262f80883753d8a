#pragma once
// ActivityPill is what the bar's activity pill reads and does: how many Claudes are at work and
// how many processes were left running, the pill's words and dot, whether the activity panel
// is open (in the window, or floating beside an outside terminal's bar), and the click that
// opens or closes that panel. The activity monitor implements it; the application hands it to
// each bar's feed. `pillChanged` fires whenever any of these may differ. Main thread.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>

namespace tarvish {

class SessionUI;

class ActivityPill {
public:
    struct State {
        int claudes = 0;
        int left = 0;                     // processes left running
        std::string label;                // "2 Claudes · 3 helpers"
        std::optional<std::string> dot;   // hex colour: something left running or working hard
        bool openInWindow = false;        // the main window shows its activity side panel
        bool floatingOpen = false;        // the floating panel beside an outside terminal's bar
    };

    virtual ~ActivityPill() = default;
    // What the pill shows now.
    virtual State pillState() const = 0;
    // The pill was clicked on this bar.
    virtual void toggle(SessionUI& from) = 0;
    // Something the pill shows may have changed.
    sigc::signal<void()> pillChanged;
};

}  // namespace tarvish
