#include "windows/TabList.hpp"

#include <algorithm>

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionName.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/GridLayout.hpp"

namespace tarvish {

namespace TabList {

std::vector<std::string> inAppTabs(const AppState& app) {
    std::vector<std::string> out;
    for (const auto& id : app.order.get()) {
        auto s = app.session(id);
        if (s && s->detached) continue;
        out.push_back(id);
    }
    return out;
}

std::optional<std::string> keyTarget(const AppState& app) {
    auto tabs = inAppTabs(app);
    if (tabs.empty()) return std::nullopt;
    if (const auto& active = app.activeId.get())
        if (std::find(tabs.begin(), tabs.end(), *active) != tabs.end()) return *active;
    return tabs.back();
}

TabStripInfo strip(const AppState& app, std::optional<bool> fullScreen) {
    TabStripInfo info;
    info.tabIds = inAppTabs(app);
    info.fullScreen = fullScreen.value_or(app.viewPrefs().fullScreen().get());
    info.showGridSwitch = info.tabIds.size() >= 2;
    info.gridMode = app.viewPrefs().showAll() && info.tabIds.size() > 1;
    std::vector<std::string> members;
    if (info.gridMode) members = app.gridMembers(info.tabIds);
    const auto& active = app.activeId.get();
    const auto& bars = app.bars.get();
    for (const auto& id : info.tabIds) {
        auto session = app.session(id);
        if (!session) continue;
        TabInfo tab;
        tab.id = id;
        tab.name = sessionName(*session);
        tab.tooltip = session->cwd.get();
        tab.gridMode = info.gridMode;
        tab.focused = active && *active == id;
        tab.selected = info.gridMode ? std::find(members.begin(), members.end(), id) != members.end() : tab.focused;
        auto ui = app.ui(id);
        bool asking = ui && ui->askPrompt.get().has_value();
        auto bar = bars.find(id);
        std::optional<std::string> takeoverKind;
        if (bar != bars.end() && bar->second.takeover) takeoverKind = bar->second.takeover->kind;
        if (GridLayout::isWaiting(takeoverKind, asking)) tab.dot = TabInfo::Dot::waiting;
        else if (app.claudeActive(id)) tab.dot = TabInfo::Dot::active;
        info.tabs.push_back(std::move(tab));
    }
    return info;
}

}  // namespace TabList
}  // namespace tarvish
