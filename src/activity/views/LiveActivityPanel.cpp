/*
 * Connects an ActivityPanelView to the monitor in both directions: snapshots come in through a
 * signal connection, and button presses go out through the closures of actionsOf(). Each panel is
 * in a static list from its constructor to its destructor, and debugPanel() picks from that list
 * the panel to read or press.
 */
#include "activity/views/LiveActivityPanel.hpp"

#include <algorithm>

#include "activity/ActivityMonitor.hpp"

namespace tarvish {

namespace {

std::vector<LiveActivityPanel*>& livePanels() {
    static std::vector<LiveActivityPanel*> list;
    return list;
}

// The debug socket's "panel" action: the first panel on the screen (else the first made) is read,
// or has the button the request names pressed.
std::string debugPanel(const JSONValue& request) {
    const auto& list = livePanels();
    auto found = std::find_if(list.begin(), list.end(), [](LiveActivityPanel* p) { return p->view().get_mapped(); });
    // With A hidden and B mapped, B is taken; with both hidden, A, the older. In an empty list
    // begin() equals end(), which the next test catches.
    if (found == list.end()) found = list.begin();
    if (found == list.end()) return R"({"error":"no panel"})";
    ActivityPanelView& view = (*found)->view();
    if (auto button = request.stringAt("press")) {
        if (!view.press(request.stringOr("row"), *button)) return R"({"error":"no such button"})";
        return R"({"ok":true})";
    }
    return view.shownJSON().json();
}

// The closures hold the monitor by reference, so it must outlive the panel. Without a header,
// close stays empty.
ActivityActions actionsOf(ActivityMonitor& monitor, bool showsHeader) {
    ActivityActions a;
    a.stop = [&monitor](const ActivityProc& p) { monitor.stop({p}, true); };
    a.stopAll = [&monitor](const ActivityClaude& c) { monitor.stopAll(c); };
    a.block = [&monitor](const ActivityProc& p, bool add) { monitor.block(p, add); };
    a.stopHelper = [&monitor](const ActivityClaude& c, const ActivityHelper& h) { monitor.stopHelper(c, h); };
    if (showsHeader) a.close = [&monitor] { monitor.openInWindow.set(false); };
    return a;
}

}  // namespace

LiveActivityPanel::LiveActivityPanel(ActivityMonitor& monitor, bool showsHeader)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    view_ = Gtk::make_managed<ActivityPanelView>(monitor.snapshot.get(), showsHeader, true,
                                                 actionsOf(monitor, showsHeader), ActivityExplain::shared());
    view_->set_vexpand(true);
    view_->set_hexpand(true);
    append(*view_);
    connections_.push_back(
        monitor.snapshot.changed().connect([this](const ActivitySnapshot& s) { view_->setSnapshot(s); }));
    livePanels().push_back(this);
    // A free function that looks the panels up when called, so it holds no pointer to this one and
    // stays valid after it is gone.
    monitor.debugPanel = debugPanel;
}

LiveActivityPanel::~LiveActivityPanel() {
    // The connected lambda holds this, so it must be cut before the panel goes.
    for (auto& c : connections_) c.disconnect();
    std::erase(livePanels(), this);
}

}  // namespace tarvish
