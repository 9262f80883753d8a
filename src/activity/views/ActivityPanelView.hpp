#pragma once
// ActivityPanelView shows one snapshot of the activity monitor: for every Claude a card (its
// bubble with name, current step or how it finished, token rate and sparkline, and "stop
// everything it started"), under it one pill per helper agent and per process with stop, block
// and "What's this?", a footnote, or one sentence when no Claude is running. It is a view over
// the records it is given: setSnapshot() renews the rows in place, keyed by Claude id, helper id
// and process key, so a row keeps its place and its open card. The buttons run ActivityActions.
//
// `showsHeader` adds the "Activity" header row (with a close button when the actions give one);
// `scrolls` false draws everything still (a picture): no scrolling, open cards in place.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ActivityExplain.hpp"
#include "activity/ActivityRecords.hpp"

namespace tarvish {

// What the panel's buttons do; each defaults to nothing, and no close button without `close`.
struct ActivityActions {
    std::function<void(const ActivityProc&)> stop = [](const ActivityProc&) {};
    std::function<void(const ActivityClaude&)> stopAll = [](const ActivityClaude&) {};
    std::function<void(const ActivityProc&, bool block)> block = [](const ActivityProc&, bool) {};
    std::function<void(const ActivityClaude&, const ActivityHelper&)> stopHelper = [](const ActivityClaude&,
                                                                                      const ActivityHelper&) {};
    std::function<void()> close;
};

class ClaudeCard;

class ActivityPanelView : public Gtk::Box {
public:
    static constexpr const char* emptyText =
        "No Claude is running. When one is, you'll see here what it's doing and anything it starts.";
    static constexpr const char* footnote = "Stop only ever touches things a Claude started.";
    static constexpr int headerHeight = 38;

    ActivityPanelView(const ActivitySnapshot& snapshot, bool showsHeader, bool scrolls, ActivityActions actions,
                      ActivityExplain& explain);
    ~ActivityPanelView() override;

    void setSnapshot(const ActivitySnapshot& snapshot);
    const ActivitySnapshot& snapshot() const { return snapshot_; }
    // The header's close button (none without a header or a close action).
    Gtk::Button* closeButton() { return close_; }

    // One row as shown: a Claude's card, a helper's or a process's pill, with the buttons that
    // are on the screen now (none while the panel is hidden).
    struct ShownRow {
        std::string kind;  // "claude", "helper" or "process"
        std::string text;  // the Claude's name, the helper's description, the short command
        std::string detail;  // the Claude's line, "stopped" or the helper's rate, the process's detail
        std::vector<Gtk::Button*> buttons;
        std::vector<std::string> labels;  // the buttons' labels, in the same order
    };
    // Every row, in the order the panel draws them.
    std::vector<ShownRow> shownRows();
    // The rows as JSON (the debug socket's reading of the panel).
    JSONValue shownJSON();
    // Presses, as a click would, the shown button whose label begins with `button` in the first
    // row whose text begins with `row`; false when there is none.
    bool press(const std::string& row, const std::string& button);

private:
    // Declared before the boxes that hold the cards, so the boxes let go of them first.
    std::map<std::string, std::unique_ptr<ClaudeCard>> shown_;
    ActivitySnapshot snapshot_;
    bool still_;
    ActivityActions actions_;
    ActivityExplain& explain_;
    Gtk::Button* close_ = nullptr;  // managed by the header row
    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Label empty_;
    Gtk::Box cards_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Label foot_;
};

}  // namespace tarvish
