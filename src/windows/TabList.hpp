#pragma once
// TabList works out what the main window's tab strip shows from the central state: the
// in-app tabs in order, which one is drawn as chosen, the grid mode, each tab's name, tooltip
// and status dot. The strip's view only lays this out, so what it shows is tested headless.
// Main thread.
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

struct WindowContext;

struct TabInfo {
    enum class Dot { none, waiting, active };
    std::string id;
    std::string name;     // sessionName (sessions/SessionName)
    std::string tooltip;  // the current folder in full
    bool selected = false;
    bool focused = false;  // the active session
    bool gridMode = false;
    Dot dot = Dot::none;
    bool operator==(const TabInfo&) const = default;
};

struct TabStripInfo {
    std::vector<TabInfo> tabs;
    std::vector<std::string> tabIds;  // the in-app tab ids, also those without a session
    bool gridMode = false;            // "show all" is on and there is more than one tab
    bool showGridSwitch = false;      // at least two tabs
    bool fullScreen = false;
    bool operator==(const TabStripInfo&) const = default;
};

namespace TabList {

// The in-app tabs: the tab order without sessions of outside terminals (an id without a
// session stays in the list).
std::vector<std::string> inAppTabs(const WindowContext& windows);

// The strip for the current state; `fullScreen` replaces the state's full-screen flag when set.
TabStripInfo strip(const WindowContext& windows, std::optional<bool> fullScreen = std::nullopt);

// The tab that takes the keyboard when the main window becomes the key window: the active
// session when it is an in-app tab, else the last in-app tab; none without tabs.
std::optional<std::string> keyTarget(const WindowContext& windows);

// The leading gap before the tabs, in logical pixels: room for window buttons, less in full
// screen where they are hidden.
constexpr int leadingGap(bool fullScreen) { return fullScreen ? 10 : 72; }

}  // namespace TabList
}  // namespace tarvish
