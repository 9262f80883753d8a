#pragma once
// TabStrip is the 38-pixel band at the top of the main window: one tab per session that runs
// in the application, then the window's switches and the new-tab button. It lies where a title
// bar would (the window can be dragged by it) and carries the window's buttons and menu.
// It lays out what TabList works out from the central state and turns each click into one call
// on the state or the application; it is rebuilt whenever the state publishes a change.
//
// `still` draws it for a picture: no scrolling, painted window buttons, no live menus.
// Slots for the switches of subsystems not built yet stay empty. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/windowcontrols.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/PostOnce.hpp"
#include "windows/TabList.hpp"

namespace tarvish {

class AddToChatSwitch;
class Session;
struct WindowContext;

class TabStrip : public Gtk::Box {
public:
    TabStrip(WindowContext& windows, bool still = false, std::optional<bool> fullScreen = std::nullopt);
    ~TabStrip() override;

    // The application's menu, shown from the strip's menu button (live strip only).
    void setMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    // What the new-tab button does (the application delegate's new tab).
    std::function<void()> onNewTab;
    // What a tab's close button does (the delegate asks first while Claude Code runs there);
    // without it the tab closes at once.
    std::function<void(Session&)> onCloseTab;

    // Slots for the window's switches: the grid switch, add-to-chat (filled here), activity, new
    // project and the projects menu; the others stay empty until their subsystems fill them.
    Gtk::Box& gridSwitchSlot() { return gridSwitchSlot_; }
    Gtk::Box& addToChatSlot() { return addToChatSlot_; }
    Gtk::Box& activitySlot() { return activitySlot_; }
    Gtk::Box& newProjectSlot() { return newProjectSlot_; }
    Gtk::Box& projectsSlot() { return projectsSlot_; }

    // Rebuilds now (tests); normally a change schedules one rebuild on the next turn.
    void rebuild();
    const TabStripInfo& shown() const { return shown_; }
    AddToChatSwitch& addToChat() { return *addToChat_; }
    // The Bubbles switch: the chat over the terminal and the prompt highlights, on or off.
    Gtk::Button& bubblesSwitch() { return bubbles_; }
    // The button that opens the application's menu.
    Gtk::MenuButton& menuButton() { return menu_; }
    // How far the tabs are scrolled sideways, and the ids of the tabs wholly in sight.
    double scrollOffset() const;
    std::vector<std::string> tabsInSight() const;

private:
    void watch();
    void scheduleRebuild();
    Gtk::Widget* makeTab(const TabInfo& tab);
    void updateBubbles();
    // With more tabs than fit: the wheel scrolls them sideways, and the active tab is brought
    // into sight whenever it changes, a tab comes or goes, or the strip's width changes.
    void followActiveTab();
    void revealActiveSoon();
    bool revealActive();
    bool scrolled(double dx, double dy);

    WindowContext& windows_;
    bool still_;
    std::optional<bool> fullScreen_;
    Gtk::WindowControls startControls_{Gtk::PackType::START};
    Gtk::WindowControls endControls_{Gtk::PackType::END};
    Gtk::Box leadingGap_;
    Gtk::Box stillButtons_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box tabRow_{Gtk::Orientation::HORIZONTAL, 4};
    std::unique_ptr<Gtk::Widget> showAll_, newProjectButton_, projectsMenu_;
    Gtk::Box gridSwitchSlot_, addToChatSlot_, activitySlot_, newProjectSlot_, projectsSlot_;
    AddToChatSwitch* addToChat_ = nullptr;
    Gtk::Button bubbles_;
    Gtk::Box bubblesContent_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Button newTab_;
    Gtk::MenuButton menu_;
    Glib::RefPtr<Gio::MenuModel> menuModel_;
    TabStripInfo shown_;
    std::vector<std::pair<std::string, Gtk::Widget*>> tabWidgets_;
    guint revealTick_ = 0;
    bool built_ = false;
    std::vector<sigc::connection> stateConnections_;
    std::vector<sigc::connection> sessionConnections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PostOnce rebuildSoon_{[this] { rebuild(); }};
};

}  // namespace tarvish
