#include "windows/views/MainRootView.hpp"

#include <glibmm/main.h>

#include "chat/ChatModels.hpp"
#include "kit/views/ShownWidgets.hpp"

#include "activity/ActivityMonitor.hpp"
#include "activity/views/LiveActivityPanel.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "setup/NewProjectContext.hpp"
#include "windows/GridPicks.hpp"
#include "windows/TabList.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"
#include "windows/views/ProjectsViews.hpp"

namespace tarvish {
namespace {

// The terminal's own leading padding (TarvishTerminalView::leadingPadding) puts its text 8 in.
constexpr int terminalLeading = 0;
constexpr int terminalTop = 4;

}  // namespace

MainRootView::MainRootView(WindowContext& windows, bool still)
    : Gtk::Box(Gtk::Orientation::VERTICAL), windows_(windows), strip_(windows, still), still_(still) {
    add_css_class("charcoal");
    set_size_request(minimumWidth, minimumHeight);

    // The strip lies where a title bar would: the window is dragged by it.
    handle_.set_child(strip_);
    contentBox_.append(handle_);
    topDivider_.add_css_class("divider");
    contentBox_.append(topDivider_);

    // The session: the terminal (its text 8 pixels in from the leading edge, 4 down) with the chat
    // bubbles and the action card laid over it, the activity panel beside it, the bar under both.
    // No background of its own: the root's charcoal under it is the same colour.
    terminalHost_.set_margin_start(terminalLeading);
    terminalHost_.set_margin_top(terminalTop);
    terminalHost_.set_hexpand(true);
    terminalHost_.set_vexpand(true);
    terminalHost_.append(slot_);
    sessionStack_.set_child(terminalHost_);
    sessionStack_.set_hexpand(true);
    sessionStack_.set_vexpand(true);
    sessionRow_.append(sessionStack_);
    sessionRow_.append(activitySlot_);
    activitySlot_.add_css_class("activity-side");
    sessionRow_.set_vexpand(true);
    sessionView_.append(sessionRow_);
    barDivider_.add_css_class("divider");
    sessionView_.append(barDivider_);
    sessionView_.append(barSlot_);
    sessionView_.set_vexpand(true);
    contentBox_.append(sessionView_);

    gridSlot_.add_css_class("grid-background");
    gridSlot_.set_vexpand(true);
    gridSlot_.set_hexpand(true);
    // The grid with the activity panel at its right while the grid shows.
    gridRow_.append(gridSlot_);
    gridRow_.set_vexpand(true);
    contentBox_.append(gridRow_);

    emptySlot_.add_css_class("charcoal");
    emptySlot_.set_vexpand(true);
    emptySlot_.set_hexpand(true);
    emptyProjects_ = std::make_unique<EmptyProjects>(windows_);
    emptySlot_.append(*emptyProjects_);
    contentBox_.append(emptySlot_);
    contentBox_.set_vexpand(true);
    rootOverlay_.set_child(contentBox_);
    rootOverlay_.set_vexpand(true);
    append(rootOverlay_);
    // Behind the sheet the window dims and takes no clicks of its own.
    sheetShade_.add_css_class("newproject-shade");
    sheetShade_.set_visible(false);
    rootOverlay_.add_overlay(sheetShade_);

    sizeWatch_ = std::make_unique<SizeWatch>(*this, [this](int w, int h) { measured(w, h); });

    auto again = [this](const auto&) { scheduleUpdate(); };
    connections_.push_back(windows_.table.activeId.changed().connect(again));
    connections_.push_back(windows_.table.order.changed().connect(again));
    connections_.push_back(narrow.changed().connect(again));
    connections_.push_back(windows_.view.showAllValue().changed().connect(again));
    connections_.push_back(windows_.grid.value().changed().connect(again));
    connections_.push_back(windows_.view.bubblesValue().changed().connect(again));
    connections_.push_back(windows_.newProject.sheetShown.subscribe([this](bool shown) { showNewProject(shown); }));
    connections_.push_back(ActivityMonitor::shared().openInWindow.subscribe([this](bool open) {
        if (open && !still_) makeActivityPanel();
        activitySlot_.set_visible(open && !still_);
    }));
    // A new size arrives while the window is being laid out: the sheet's follows on the next turn.
    connections_.push_back(windowSize.changed().connect([this](const auto&) {
        Glib::signal_idle().connect_once(sigc::track_object([this] { placeSheet(); }, *this));
    }));
    update();
}

// The panel is made the first time it opens: most windows never show it, and a new window
// appears sooner without it.
void MainRootView::makeActivityPanel() {
    if (activityPanel_) return;
    activityPanel_ = Gtk::make_managed<LiveActivityPanel>(ActivityMonitor::shared(), true);
    activityPanel_->set_size_request(LiveActivityPanel::sideWidth, -1);
    activityPanel_->set_hexpand(false);
    activitySlot_.append(*activityPanel_);
    ShownWidgets::add(ShownWidgets::everySession, *activityPanel_);
}

void MainRootView::showNewProject(bool shown) {
    if (shown == static_cast<bool>(sheet_)) return;
    sheetShade_.set_visible(shown);
    if (!shown) {
        rootOverlay_.remove_overlay(*sheet_);
        sheet_.reset();
        return;
    }
    sheet_ = std::make_unique<NewProjectSheetView>(windows_.newProject, TARVISH_VERSION);
    sheet_->set_halign(Gtk::Align::CENTER);
    sheet_->set_valign(Gtk::Align::CENTER);
    rootOverlay_.add_overlay(*sheet_);
    placeSheet();
}

void MainRootView::placeSheet() {
    if (!sheet_) return;
    auto [w, h] = NewProjectSheetView::sizeFor(windowSize.get().first, windowSize.get().second);
    sheet_->set_size_request(w, h);
}

MainRootView::~MainRootView() {
    for (auto& c : connections_) c.disconnect();
    if (activityPanel_) ShownWidgets::remove(*activityPanel_);
    if (sheet_) rootOverlay_.remove_overlay(*sheet_);
    if (bar_) {
        ShownWidgets::remove(*bar_);
        barSlot_.remove(*bar_);
    }
    if (card_) sessionStack_.remove_overlay(*card_);
    if (chat_) sessionStack_.remove_overlay(*chat_);
    if (artifact_) rootOverlay_.remove_overlay(*artifact_);
}

void MainRootView::scheduleUpdate() {
    updateSoon_.request();
}

void MainRootView::update() {
    // "Show all" with more than one session to show: the grid, and no single session.
    std::vector<std::string> members;
    if (windows_.view.showAll()) {
        auto tabs = TabList::inAppTabs(windows_);
        if (tabs.size() > 1) members = windows_.gridMembers(tabs);
    }
    showArtifact();
    if (members.size() > 1) {
        content_ = Content::grid;
        sessionView_.set_visible(false);
        emptySlot_.set_visible(false);
        gridRow_.set_visible(true);
        placeActivity(gridRow_);
        // The panes take the terminals; the single slot lets go first.
        slot_.setSession(nullptr);
        showBar(nullptr);
        showChat(nullptr);
        if (!grid_ || grid_->ids() != members) {
            if (grid_) gridSlot_.remove(*grid_);
            grid_ = std::make_unique<SessionGrid>(windows_, members);
            gridSlot_.append(*grid_);
        }
        return;
    }
    if (grid_) {
        gridSlot_.remove(*grid_);
        grid_.reset();
    }
    gridRow_.set_visible(false);
    placeActivity(sessionRow_);
    // The active session when it runs in the application and has its bar controller.
    std::shared_ptr<Session> active;
    if (const auto& id = windows_.table.activeId.get())
        if (auto s = windows_.table.session(*id); s && !s->detached && windows_.table.ui(*id)) active = s;
    content_ = active ? Content::session : Content::empty;
    sessionView_.set_visible(active != nullptr);
    emptySlot_.set_visible(active == nullptr);
    slot_.setSession(active);
    showBar(active);
    showChat(active);
}

void MainRootView::placeActivity(Gtk::Box& row) {
    if (activitySlot_.get_parent() == &row) return;
    // The slot moves between the session's row and the grid's, keeping its panel (the slot is
    // this view's own member, so taking it out of a row does not end it).
    if (auto* from = dynamic_cast<Gtk::Box*>(activitySlot_.get_parent())) from->remove(activitySlot_);
    row.append(activitySlot_);
}

void MainRootView::showArtifact() {
    // The active session's sheet, also when that session runs in an outside terminal: it lies
    // over the whole window, under the new-project sheet.
    std::shared_ptr<SessionUI> ui;
    std::string id;
    if (const auto& active = windows_.table.activeId.get()) {
        ui = windows_.table.ui(*active);
        if (ui) id = *active;
    }
    if (id == artifactSession_ && (artifact_ != nullptr) == (ui != nullptr)) return;
    if (artifact_) {
        rootOverlay_.remove_overlay(*artifact_);
        artifact_.reset();
    }
    artifactSession_ = id;
    if (!ui) return;
    std::weak_ptr<SessionUI> weak = ui;
    artifact_ = std::make_unique<ArtifactLayer>(ui->viewer, [weak] {
        if (auto u = weak.lock()) u->closeArtifact();
    });
    rootOverlay_.add_overlay(*artifact_);
    gtk_widget_insert_before(GTK_WIDGET(artifact_->gobj()), GTK_WIDGET(rootOverlay_.gobj()), GTK_WIDGET(sheetShade_.gobj()));
}

void MainRootView::showChat(const std::shared_ptr<Session>& session) {
    auto ui = session && windows_.view.bubbles() ? windows_.table.ui(session->id) : nullptr;
    const std::string id = ui ? session->id : std::string();
    if (id == chatSession_ && (chat_ != nullptr) == (ui != nullptr)) return;
    if (chat_) {
        sessionStack_.remove_overlay(*chat_);
        chat_.reset();
    }
    chatSession_ = id;
    if (!ui) return;
    ChatOverlay::Options options;
    auto model = windows_.chats.of(session);
    options.owner = model;  // a closed session's chat stays whole until this view goes
    chat_ = std::make_unique<ChatOverlay>(*model, session, &windows_.engine, std::move(options));
    // From the terminal's first row, under the card and the artifact sheet.
    chat_->set_margin_top(terminalTop);
    sessionStack_.add_overlay(*chat_);
    gtk_widget_insert_after(GTK_WIDGET(chat_->gobj()), GTK_WIDGET(sessionStack_.gobj()), GTK_WIDGET(terminalHost_.gobj()));
}

void MainRootView::showBar(const std::shared_ptr<Session>& session) {
    std::string id = session ? session->id : std::string();
    bool stacked = narrow.get();
    if (id == barSession_ && stacked == barStacked_ && (bar_ != nullptr) == (session != nullptr)) return;
    if (bar_) {
        ShownWidgets::remove(*bar_);
        barSlot_.remove(*bar_);
        bar_.reset();
    }
    if (card_ && id != barSession_) {
        sessionStack_.remove_overlay(*card_);
        card_.reset();
    }
    barSession_ = id;
    barStacked_ = stacked;
    auto ui = session ? windows_.table.ui(id) : nullptr;
    if (!ui) return;
    bar_ = std::make_unique<BarView>(windows_.host.barFeed(ui, stacked, still_));
    bar_->set_hexpand(true);
    barSlot_.append(*bar_);
    ShownWidgets::add(id, *bar_);
    if (!card_ && !still_) {
        card_ = std::make_unique<OverlayCard>(windows_.host.card(ui));
        sessionStack_.add_overlay(*card_);
    }
}

void MainRootView::measured(int width, int height) {
    narrow.set(width < narrowWidth);
    windowSize.set({width, height});
}

}  // namespace tarvish
