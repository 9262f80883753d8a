/*
 * Lays out the strip's fixed parts once, in the constructor, and afterwards remakes only the row
 * of tabs. A change in the central state asks for a rebuild on a later turn; `rebuild` then takes
 * a fresh description from `TabList`, compares it with `shown_` and replaces the tabs if they
 * differ. `tabWidgets_` keeps the same order as `shown_.tabs`, which is how the scrolling code
 * finds the active tab's widget. Clicks change no widget here: they call the window context or a
 * callback, and the strip follows when the state reports the change.
 */
#include "windows/views/TabStrip.hpp"

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>

#include "activity/ActivityMonitor.hpp"
#include "activity/views/ActivitySwitch.hpp"
#include "platform/MainQueue.hpp"
#include "platform/views/PrerenderedIcons.hpp"
#include "room/RoomStore.hpp"
#include "room/views/AddToChatView.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/GridPicks.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"
#include "windows/views/ProjectsViews.hpp"
#include "windows/views/SessionGrid.hpp"

namespace tarvish {
namespace {

// Where the widget lies in `within`'s coordinates: left edge and width; none before layout.
std::optional<std::pair<double, double>> span(const Gtk::Widget& widget, const Gtk::Widget& within) {
    // The position is relative to `within`, so a tab measured against the tab row keeps its value
    // however far the row is scrolled. The casts are there because the C function takes non-const
    // widgets.
    graphene_rect_t r;
    if (widget.get_width() <= 0 ||
        !gtk_widget_compute_bounds(const_cast<GtkWidget*>(widget.gobj()), const_cast<GtkWidget*>(within.gobj()), &r))
        return std::nullopt;
    return std::pair<double, double>{r.origin.x, r.size.width};
}

constexpr int stillButtonsWidth = 72;
constexpr int liveLeadingGap = 10;
// One notch of a mouse wheel moves the tabs this far sideways.
constexpr double wheelStep = 60;
// A tab brought into sight keeps this much of the strip beside it, where there is room.
constexpr double revealMargin = 8;
// Frames the reveal waits for the new tabs' layout before it gives up.
constexpr int revealFrames = 30;

// The argument is the name of a CSS class, not a colour value. The box is managed, so it belongs
// to the container it is appended to.
Gtk::Box* light(const char* colour) {
    auto* b = Gtk::make_managed<Gtk::Box>();
    b->add_css_class("light");
    b->add_css_class(colour);
    b->set_valign(Gtk::Align::CENTER);
    return b;
}

}  // namespace

// The order of the `append` calls is the order from left to right, and an empty slot keeps its
// place for a later switch. `rebuild` comes last because it shows, hides and fills parts that must
// already exist.
TabStrip::TabStrip(WindowContext& windows, bool still, std::optional<bool> fullScreen)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 4), windows_(windows), still_(still), fullScreen_(fullScreen) {
    add_css_class("tab-strip");
    set_hexpand(true);

    // Leading: the window's buttons where the desktop puts them at the start, or, in a
    // picture, the three painted ones.
    stillButtons_.set_orientation(Gtk::Orientation::HORIZONTAL);
    stillButtons_.set_spacing(8);
    stillButtons_.set_size_request(stillButtonsWidth, -1);
    stillButtons_.set_halign(Gtk::Align::START);
    stillButtons_.set_hexpand(false);
    stillButtons_.add_css_class("window-buttons-still");
    auto* centred = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    centred->set_halign(Gtk::Align::CENTER);
    centred->set_hexpand(true);
    for (const char* c : {"red", "yellow", "green"}) centred->append(*light(c));
    stillButtons_.append(*centred);
    append(startControls_);
    append(stillButtons_);
    append(leadingGap_);

    tabRow_.set_valign(Gtk::Align::CENTER);
    if (still_) {
        append(tabRow_);
        // Does what the expanding scroller does in a live strip: it takes the spare width and so
        // pushes the switches to the right end.
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        append(*spacer);
    } else {
        // EXTERNAL shows no scrollbar and lets the row be wider than the strip, so many tabs don't
        // force the window wider. NEVER makes the height follow the tabs.
        scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
        scroller_.set_hexpand(true);
        scroller_.set_propagate_natural_height(true);
        scroller_.set_valign(Gtk::Align::CENTER);
        scroller_.set_child(tabRow_);
        append(scroller_);
        followActiveTab();
    }
    // This switch and the two project widgets are owned by pointers, not by their slots, so the
    // destructor has to take them out of the slots itself.
    showAll_ = std::make_unique<ShowAllSwitch>(windows_);
    gridSwitchSlot_.append(*showAll_);
    for (auto* slot : {&gridSwitchSlot_, &addToChatSlot_, &activitySlot_}) {
        slot->set_valign(Gtk::Align::CENTER);
        append(*slot);
    }
    // Managed, so its slot owns it; `addToChat_` is a plain pointer that is valid only while the
    // switch stays in the slot.
    addToChat_ = Gtk::make_managed<AddToChatSwitch>(windows_.table, RoomStore::shared(), still_);
    addToChatSlot_.append(*addToChat_);
    activitySlot_.append(*Gtk::make_managed<ActivitySwitch>(ActivityMonitor::shared()));

    bubbles_.add_css_class("plain");
    bubbles_.add_css_class("strip-switch");
    bubbles_.set_focus_on_click(false);
    bubbles_.set_valign(Gtk::Align::CENTER);
    bubbles_.set_child(bubblesContent_);
    // The handler leaves the button's look alone; `updateBubbles` redraws it when the watched
    // value changes.
    bubbles_.signal_clicked().connect([this] { windows_.host.setBubbles(!windows_.view.bubbles()); });
    append(bubbles_);

    newProjectButton_ = std::make_unique<NewProjectButton>(windows_);
    newProjectSlot_.append(*newProjectButton_);
    projectsMenu_ = std::make_unique<ProjectsMenu>(windows_);
    projectsSlot_.append(*projectsMenu_);
    for (auto* slot : {&newProjectSlot_, &projectsSlot_}) {
        slot->set_valign(Gtk::Align::CENTER);
        append(*slot);
    }

    newTab_.add_css_class("plain");
    newTab_.add_css_class("new-tab");
    newTab_.set_icon_name("tarvish-plus-symbolic");
    PrerenderedIcons::follow(newTab_);
    newTab_.set_tooltip_text("New tab");
    newTab_.set_focus_on_click(false);
    newTab_.set_valign(Gtk::Align::CENTER);
    // The callback is looked up at each click, so it can be set after construction. Until then the
    // button does nothing.
    newTab_.signal_clicked().connect([this] {
        if (onNewTab) onNewTab();
    });
    append(newTab_);

    menu_.add_css_class("strip-menu");
    menu_.set_icon_name("open-menu-symbolic");
    menu_.set_tooltip_text("Menu");
    menu_.set_valign(Gtk::Align::CENTER);
    // Hidden until `setMenu` brings a model. A still strip ignores that call, so its button stays
    // hidden.
    menu_.set_visible(false);
    // The menu's widgets are made when it first opens: a new window appears sooner without them.
    menu_.set_create_popup_func([this] {
        if (menuModel_ && !menu_.get_menu_model()) menu_.set_menu_model(menuModel_);
    });
    append(menu_);
    append(endControls_);

    watch();
    rebuild();
}

// The tick callback and the signal handlers hold a bare `this`, so they are removed here. Clicks
// already queued can't be taken back; they find `alive_` false, or gone, and do nothing.
TabStrip::~TabStrip() {
    if (revealTick_) scroller_.remove_tick_callback(revealTick_);
    if (showAll_) gridSwitchSlot_.remove(*showAll_);
    if (newProjectButton_) newProjectSlot_.remove(*newProjectButton_);
    if (projectsMenu_) projectsSlot_.remove(*projectsMenu_);
    *alive_ = false;
    for (auto& c : stateConnections_) c.disconnect();
    for (auto& c : sessionConnections_) c.disconnect();
}

// Before the menu has first opened, the model is only stored for the popup function. Once the
// button has one, it is swapped at once. A null menu hides the button.
void TabStrip::setMenu(const Glib::RefPtr<Gio::MenuModel>& menu) {
    if (still_) return;
    menuModel_ = menu;
    if (menu_.get_menu_model()) menu_.set_menu_model(menu);
    menu_.set_visible(static_cast<bool>(menu));
}

void TabStrip::watch() {
    // The generic parameter lets one handler serve signals that carry different types. The bubbles
    // value has its own handler, as it affects one button and no tab.
    auto again = [this](const auto&) { scheduleRebuild(); };
    stateConnections_.push_back(windows_.table.order.changed().connect(again));
    stateConnections_.push_back(windows_.table.activeId.changed().connect(again));
    stateConnections_.push_back(windows_.table.bars.changed().connect(again));
    stateConnections_.push_back(windows_.grid.value().changed().connect(again));
    stateConnections_.push_back(windows_.view.showAllValue().changed().connect(again));
    stateConnections_.push_back(windows_.view.fullScreen().changed().connect(again));
    stateConnections_.push_back(windows_.view.bubblesValue().changed().connect([this](const bool&) { updateBubbles(); }));
}

// Requests made in the same turn are merged: a new order and a new active id lead to one rebuild,
// which sees both.
void TabStrip::scheduleRebuild() {
    rebuildSoon_.request();
}

void TabStrip::updateBubbles() {
    bool on = windows_.view.bubbles();
    while (auto* c = bubblesContent_.get_first_child()) bubblesContent_.remove(*c);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(on ? "tarvish-bubble-fill-symbolic" : "tarvish-bubble-symbolic");
    PrerenderedIcons::follow(*icon);
    bubblesContent_.append(*icon);
    bubblesContent_.append(*Gtk::make_managed<Gtk::Label>("Bubbles"));
    if (on) bubbles_.add_css_class("on");
    else bubbles_.remove_css_class("on");
    bubbles_.set_tooltip_text(on ? "Bubbles on: your messages are highlighted. Click to turn off"
                                 : "Highlight your own messages so history is easy to scan");
}

// The connections and the visibility of the fixed parts are refreshed on every call; the
// comparison with `shown_` guards only the tab widgets and the scrolling.
void TabStrip::rebuild() {
    TabStripInfo info = TabList::strip(windows_, fullScreen_);

    // Each tab follows its session's folder and its bar's question.
    for (auto& c : sessionConnections_) c.disconnect();
    sessionConnections_.clear();
    // Done before the early return below, so a session or its UI object that has appeared since
    // the last call is followed even if the tabs look the same. Either lookup may find nothing,
    // and that part is then skipped.
    for (const auto& tab : info.tabs) {
        if (auto s = windows_.table.session(tab.id))
            sessionConnections_.push_back(s->cwd.changed().connect([this](const std::string&) { scheduleRebuild(); }));
        if (auto ui = windows_.table.ui(tab.id))
            sessionConnections_.push_back(ui->askPrompt.changed().connect(
                [this](const std::optional<SessionUI::AskPrompt>&) { scheduleRebuild(); }));
    }
    if (!built_) updateBubbles();

    bool full = info.fullScreen;
    startControls_.set_visible(!still_ && !full);
    endControls_.set_visible(!still_ && !full);
    stillButtons_.set_visible(still_ && !full);
    // Live strips always have the gap, 10 pixels wide. A still strip in a window shows the painted
    // buttons instead of a gap; a still strip in full screen has no buttons and takes its gap from
    // `TabList`.
    leadingGap_.set_visible(!still_ || full);
    leadingGap_.set_size_request(still_ ? TabList::leadingGap(full) : liveLeadingGap, 1);
    gridSwitchSlot_.set_visible(info.showGridSwitch);

    // `built_` forces the first pass through, since a description without tabs could equal the
    // empty `shown_`.
    if (built_ && info == shown_) return;
    auto activeOf = [](const TabStripInfo& strip) {
        for (const auto& tab : strip.tabs)
            if (tab.focused) return tab.id;
        return std::string();
    };
    // A changed dot or tooltip remakes the tabs but asks for no reveal here; only a first build,
    // another active tab or another list of ids does.
    const bool reveal = !built_ || activeOf(info) != activeOf(shown_) || info.tabIds != shown_.tabIds;
    built_ = true;
    // Must be set before the loop: `makeTab` copies `shown_.tabIds` into each click handler and
    // would otherwise take the previous list.
    shown_ = info;
    // Emptied before the row, because taking a managed tab out of the row destroys it and would
    // leave these pointers dangling.
    tabWidgets_.clear();
    while (auto* c = tabRow_.get_first_child()) tabRow_.remove(*c);
    for (const auto& tab : info.tabs) {
        auto* widget = makeTab(tab);
        tabWidgets_.emplace_back(tab.id, widget);
        tabRow_.append(*widget);
    }
    if (reveal) revealActiveSoon();
}

void TabStrip::followActiveTab() {
    // The wheel over the tabs: a vertical turn moves them sideways too, as the strip has no
    // other way to go.
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // The capture phase lets this handler see the scroll before the scroller's own handling of it.
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler belongs to the controller, so it captures a plain pointer; a counted reference
    // would make the controller keep itself alive.
    wheel->signal_scroll().connect(
        [this, wheel = wheel.get()](double dx, double dy) {
            // A wheel reports notches, so one notch becomes 60 pixels. Other devices report
            // distances, which are used as they are.
            const bool notches = wheel->get_unit() == Gdk::ScrollUnit::WHEEL;
            return scrolled(notches ? dx * wheelStep : dx, notches ? dy * wheelStep : dy);
        },
        false);
    scroller_.add_controller(wheel);
    // A wider or narrower strip (the window resized, a switch came or went).
    stateConnections_.push_back(scroller_.get_hadjustment()->signal_changed().connect([this] { revealActiveSoon(); }));
}

// True means the event was used; false, when all tabs fit, lets it travel on. The axis with the
// larger movement wins, and a tie goes to the vertical one. With tabs 1500 wide in a page of 1100
// the limit is 400, so a notch at 380 stops at 400, not 440.
bool TabStrip::scrolled(double dx, double dy) {
    auto adjustment = scroller_.get_hadjustment();
    const double room = adjustment->get_upper() - adjustment->get_page_size();
    if (room <= 0) return false;
    const double by = std::abs(dx) > std::abs(dy) ? dx : dy;
    // Setting the value doesn't raise the adjustment's `changed` signal, so scrolling away from
    // the active tab doesn't pull it back.
    adjustment->set_value(std::clamp(adjustment->get_value() + by, adjustment->get_lower(), room));
    return true;
}

void TabStrip::revealActiveSoon() {
    // A non-zero `revealTick_` means a reveal is already waiting. A second request can be dropped,
    // since `revealActive` reads `shown_` afresh on each frame.
    if (still_ || revealTick_) return;
    // Once the tabs are laid out: each frame until the active tab has its place.
    auto frames = std::make_shared<int>(0);
    revealTick_ = scroller_.add_tick_callback([this, frames](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Stops at the first success or at the 30th failed try. Clearing the id before returning
        // false matters: that return removes the callback, and a stale id would block later
        // reveals and be removed again by the destructor.
        if (!revealActive() && ++*frames < revealFrames) return true;
        revealTick_ = 0;
        return false;
    });
}

// True means finished, also when no tab is active; false means the layout isn't ready and the next
// frame should try again.
bool TabStrip::revealActive() {
    Gtk::Widget* active = nullptr;
    for (std::size_t i = 0; i < shown_.tabs.size() && i < tabWidgets_.size(); ++i)
        if (shown_.tabs[i].focused) active = tabWidgets_[i].second;
    if (!active) return true;  // nothing to bring into sight
    auto bounds = span(*active, tabRow_);
    if (!bounds || tabRow_.get_width() <= 0) return false;
    auto adjustment = scroller_.get_hadjustment();
    const double page = adjustment->get_page_size();
    // After a rebuild the adjustment can lag behind the row. An upper bound below the row's width
    // is still the old one and would cut the scroll short.
    if (page <= 0 || adjustment->get_upper() < tabRow_.get_width()) return false;
    // With a page of 1100, an upper bound of 1500 and value 0, a tab from 1150 to 1270 gives 1278
    // - 1100 = 178. From there a tab starting at 100 gives 100 - 8 = 92. A last tab ending at 1500
    // has no room for the margin and gives 400.
    const double left = bounds->first, right = left + bounds->second;
    double value = adjustment->get_value();
    // A tab wider than the strip shows its start, where its name begins.
    if (left < value || right - left > page) value = std::max(0.0, left - revealMargin);
    else if (right > value + page) value = std::min(right + revealMargin, adjustment->get_upper()) - page;
    adjustment->set_value(std::clamp(value, adjustment->get_lower(), adjustment->get_upper() - page));
    return true;
}

double TabStrip::scrollOffset() const { return still_ ? 0 : scroller_.get_hadjustment()->get_value(); }

std::vector<std::string> TabStrip::tabsInSight() const {
    std::vector<std::string> ids;
    const double offset = scrollOffset();
    const double page = still_ ? tabRow_.get_width() : scroller_.get_hadjustment()->get_page_size();
    for (const auto& [id, widget] : tabWidgets_) {
        auto bounds = span(*widget, tabRow_);
        // Half a pixel of tolerance absorbs fractional positions: at offset 178 a tab starting at
        // 177.7 counts, one at 177.4 doesn't. Tabs without a layout are left out.
        if (bounds && bounds->first >= offset - 0.5 && bounds->first + bounds->second <= offset + page + 0.5)
            ids.push_back(id);
    }
    return ids;
}

// Each widget is a snapshot of its `TabInfo` and isn't updated in place; a change brings a new
// widget through `rebuild`.
Gtk::Widget* TabStrip::makeTab(const TabInfo& tab) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->add_css_class("tab");
    if (tab.selected) box->add_css_class("selected");
    if (tab.gridMode && tab.focused) box->add_css_class("grid-focused");
    box->set_valign(Gtk::Align::CENTER);
    box->set_tooltip_text(tab.tooltip);

    if (tab.dot != TabInfo::Dot::none) {
        auto* dot = Gtk::make_managed<Gtk::Box>();
        dot->add_css_class("tab-dot");
        dot->add_css_class(tab.dot == TabInfo::Dot::waiting ? "waiting" : "active");
        dot->set_valign(Gtk::Align::CENTER);
        box->append(*dot);
    }
    auto* title = Gtk::make_managed<Gtk::Label>(tab.name);
    title->add_css_class("tab-title");
    // In the grid several tabs can be selected, but only the focused one gets the strong title.
    // Outside it, being selected is enough.
    if (tab.selected && (!tab.gridMode || tab.focused)) title->add_css_class("strong");
    title->set_single_line_mode(true);
    box->append(*title);

    auto* close = Gtk::make_managed<Gtk::Button>();
    close->add_css_class("plain");
    close->add_css_class("tab-close");
    close->set_icon_name("tarvish-xmark-symbolic");
    PrerenderedIcons::follow(*close);
    close->set_tooltip_text("Close " + tab.name);
    close->set_focus_on_click(false);
    close->set_valign(Gtk::Align::CENTER);
    // Keeps the id and looks the session up at the click, so a session that has gone in the
    // meantime is simply ignored.
    close->signal_clicked().connect([this, id = tab.id] {
        auto s = windows_.table.session(id);
        if (!s) return;
        if (onCloseTab) onCloseTab(*s);
        else windows_.tabs.closeTab(*s);
    });
    box->append(*close);

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this, id = tab.id, grid = tab.gridMode, ids = shown_.tabIds](int, double, double) {
        // After the click, on the next turn: the click may rebuild this very strip.
        std::weak_ptr<bool> alive = alive_;
        // The id, the grid flag and the ids are copied because the tab and its handler may be gone
        // when this runs. `this` is used only after `alive_` has shown that the strip still
        // exists.
        MainQueue::post([alive, this, id, grid, ids] {
            auto a = alive.lock();
            if (!a || !*a) return;
            if (grid) {
                windows_.toggleInGrid(id, ids);
            } else if (auto s = windows_.table.session(id)) {
                windows_.tabs.select(*s);
            }
        });
    });
    box->add_controller(click);
    return box;
}

}  // namespace tarvish
