/*
 * Derives the tab strip from the session table and the view settings, keeping no state of its own.
 * inAppTabs() sets the order and membership that both strip() and keyTarget() build on. strip()
 * then adds the grid's members and each session's name and status.
 */
#include "windows/TabList.hpp"

#include <algorithm>

#include "core/BarModel.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionName.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/GridLayout.hpp"
#include "windows/WindowContext.hpp"

namespace tarvish {

namespace TabList {

std::vector<std::string> inAppTabs(const WindowContext& windows) {
    std::vector<std::string> out;
    for (const auto& id : windows.table.order.get()) {
        auto s = windows.table.session(id);
        // Only a session known to be detached is dropped; an id without a session passes.
        if (s && s->detached) continue;
        out.push_back(id);
    }
    return out;
}

std::optional<std::string> keyTarget(const WindowContext& windows) {
    auto tabs = inAppTabs(windows);
    if (tabs.empty()) return std::nullopt;
    if (const auto& active = windows.table.activeId.get())
        if (std::find(tabs.begin(), tabs.end(), *active) != tabs.end()) return *active;
    return tabs.back();
}

TabStripInfo strip(const WindowContext& windows, std::optional<bool> fullScreen) {
    const SessionTable& table = windows.table;
    TabStripInfo info;
    info.tabIds = inAppTabs(windows);
    info.fullScreen = fullScreen.value_or(windows.view.fullScreen().get());
    // Counted on ids, not on drawn tabs: three ids of which one has no session still allow the
    // grid, though only two tabs are drawn.
    info.showGridSwitch = info.tabIds.size() >= 2;
    info.gridMode = windows.view.showAll() && info.tabIds.size() > 1;
    std::vector<std::string> members;
    if (info.gridMode) members = windows.gridMembers(info.tabIds);
    const auto& active = table.activeId.get();
    const auto& bars = table.bars.get();
    for (const auto& id : info.tabIds) {
        auto session = table.session(id);
        if (!session) continue;
        TabInfo tab;
        tab.id = id;
        tab.name = sessionName(*session);
        tab.tooltip = session->cwd.get();
        tab.gridMode = info.gridMode;
        tab.focused = active && *active == id;
        // In grid mode several tabs can be selected, one for each pane shown; otherwise only the
        // active session's tab is.
        tab.selected = info.gridMode ? std::find(members.begin(), members.end(), id) != members.end() : tab.focused;
        auto ui = table.ui(id);
        bool asking = ui && ui->askPrompt.get().has_value();
        auto bar = bars.find(id);
        std::optional<std::string> takeoverKind;
        if (bar != bars.end() && bar->second.takeover) takeoverKind = bar->second.takeover->kind;
        // Waiting is tested first, so a session that needs an answer shows that dot even while
        // Claude is active in it.
        if (GridLayout::isWaiting(takeoverKind, asking)) tab.dot = TabInfo::Dot::waiting;
        else if (table.claudeActive(id)) tab.dot = TabInfo::Dot::active;
        info.tabs.push_back(std::move(tab));
    }
    return info;
}

}  // namespace TabList
}  // namespace tarvish
