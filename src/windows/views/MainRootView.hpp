#pragma once
// MainRootView is everything inside the main window: the tab strip, a divider, and under it
// the active session (its terminal, with room over it for the chat bubbles and the action card,
// then its smart bar), or the empty-projects screen when no in-app session is active. It also
// measures the window: narrower than 700 pixels counts as narrow (the bar stacks its items).
// Beside the session or the grid it shows the activity side panel while the monitor asks for it.
// It keeps no application state: it follows the published values of the stores it is handed. The parts that later
// subsystems draw (grid, chat overlay, action card, bar, activity panel, empty-projects screen,
// artifact layer, new-project sheet) have their slots here and show nothing until then.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/windowhandle.h>
#include <sigc++/sigc++.h>

#include <memory>

#include "bar/views/ArtifactSheetView.hpp"
#include "bar/views/BarView.hpp"
#include "bar/views/OverlayCard.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "platform/PostOnce.hpp"
#include "platform/Published.hpp"
#include "platform/views/SizeWatch.hpp"
#include "sessions/views/TerminalSlot.hpp"
#include "setup/views/NewProjectSheetView.hpp"
#include "windows/views/SessionGrid.hpp"
#include "windows/views/TabStrip.hpp"

namespace tarvish {

class LiveActivityPanel;
class Session;
struct WindowContext;

class MainRootView : public Gtk::Box {
public:
    static constexpr int narrowWidth = 700;
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 280;

    explicit MainRootView(WindowContext& windows, bool still = false);
    ~MainRootView() override;

    TabStrip& strip() { return strip_; }
    TerminalSlot& terminalSlot() { return slot_; }

    // What the content shows now.
    enum class Content { session, grid, empty };
    Content content() const { return content_; }
    // The grid shown (none unless the content is the grid).
    SessionGrid* grid() const { return grid_.get(); }
    // The session shown (none on the empty screen).
    std::shared_ptr<Session> shownSession() const { return slot_.session(); }

    Published<bool> narrow{false};
    Published<std::pair<int, int>> windowSize{{1100, 720}};

    // Slots for the later subsystems' views.
    Gtk::Overlay& sessionStack() { return sessionStack_; }  // terminal, chat overlay, action card
    Gtk::Box& barSlot() { return barSlot_; }
    Gtk::Box& activitySlot() { return activitySlot_; }
    // The activity side panel, shown while the monitor's openInWindow holds; none until it
    // first opens.
    LiveActivityPanel* activityPanel() const { return activityPanel_; }
    Gtk::Box& emptySlot() { return emptySlot_; }

    // Shows the current state now (tests); normally a change schedules one update.
    void update();

    // The shown session's bar (stacked while the window is narrow), and the artifact sheet layer
    // of the active session (over the whole window, also for a session in an outside terminal).
    BarView* bar() const { return bar_.get(); }
    ArtifactLayer* artifactLayer() const { return artifact_.get(); }
    // The card over the shown session's bar, at the bottom over its terminal.
    OverlayCard* card() const { return card_.get(); }
    // The shown session's chat over its terminal (none while the bubbles are off).
    ChatOverlay* chat() const { return chat_.get(); }
    // The new-project sheet over everything while the context's newProject is set.
    NewProjectSheetView* newProjectSheet() const { return sheet_.get(); }

private:
    void measured(int width, int height);

    void scheduleUpdate();
    void showBar(const std::shared_ptr<Session>& session);
    void showChat(const std::shared_ptr<Session>& session);
    void showNewProject(bool shown);
    void makeActivityPanel();
    void showArtifact();
    // Puts the activity panel's slot at the end of this row (the session's or the grid's).
    void placeActivity(Gtk::Box& row);
    void placeSheet();

    WindowContext& windows_;
    // Everything below lies in contentBox_, under the root overlay that holds the sheet.
    Gtk::Overlay rootOverlay_;
    Gtk::Box contentBox_{Gtk::Orientation::VERTICAL};
    Gtk::Box sheetShade_;
    std::unique_ptr<NewProjectSheetView> sheet_;
    Gtk::WindowHandle handle_;
    TabStrip strip_;
    Gtk::Box topDivider_;
    Gtk::Box sessionView_{Gtk::Orientation::VERTICAL};
    Gtk::Box sessionRow_{Gtk::Orientation::HORIZONTAL};
    Gtk::Overlay sessionStack_;
    Gtk::Box terminalHost_;
    TerminalSlot slot_;
    Gtk::Box activitySlot_;
    LiveActivityPanel* activityPanel_ = nullptr;  // managed by activitySlot_
    Gtk::Box barDivider_;
    Gtk::Box barSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Box emptySlot_;
    std::unique_ptr<Gtk::Widget> emptyProjects_;
    Gtk::Box gridRow_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box gridSlot_;
    std::unique_ptr<SessionGrid> grid_;
    Content content_ = Content::empty;
    bool still_;
    std::unique_ptr<BarView> bar_;
    std::unique_ptr<ArtifactLayer> artifact_;
    std::unique_ptr<OverlayCard> card_;
    std::unique_ptr<ChatOverlay> chat_;
    std::string chatSession_;
    std::string barSession_;
    std::string artifactSession_;
    bool barStacked_ = false;
    std::vector<sigc::connection> connections_;
    std::unique_ptr<SizeWatch> sizeWatch_;
    PostOnce updateSoon_{[this] { update(); }};
};

}  // namespace tarvish
