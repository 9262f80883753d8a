#pragma once
// WindowContext: what the application hands the main window, its views and the window services
// (the notifier, usage analytics): the table of open sessions, the tab requests (TabCommands),
// how the sessions are shown (ViewPrefs), the grid's picks, each session's chat (ChatModels),
// the known projects, the settings, the tool catalogue, the core script's engine, what the
// new-project sheet is handed (setup/'s NewProjectContext, with the switch that shows it) and
// what only the application can make (WindowHost). The application owns the one context; views
// hold it by reference, and a step that runs late (a posted click, the usage timer) holds it
// weakly and does nothing once it is gone. Main thread only.
#include <memory>
#include <string>
#include <vector>

namespace tarvish {

class ChatModels;
class CoreEngine;
class GridPicks;
class KnownProjects;
struct NewProjectContext;
class SessionTable;
class Settings;
class TabCommands;
class ToolCatalog;
class ViewPrefs;
class WindowHost;

struct WindowContext : std::enable_shared_from_this<WindowContext> {
    WindowContext(SessionTable& table, TabCommands& tabs, ViewPrefs& view, GridPicks& grid, ChatModels& chats,
                  KnownProjects& projects, Settings& settings, ToolCatalog& tools, CoreEngine& engine,
                  NewProjectContext& newProject, WindowHost& host)
        : table(table), tabs(tabs), view(view), grid(grid), chats(chats), projects(projects), settings(settings),
          tools(tools), engine(engine), newProject(newProject), host(host) {}
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    SessionTable& table;
    TabCommands& tabs;
    ViewPrefs& view;
    GridPicks& grid;
    ChatModels& chats;
    KnownProjects& projects;
    Settings& settings;
    ToolCatalog& tools;
    CoreEngine& engine;
    NewProjectContext& newProject;
    WindowHost& host;

    // The tabs the grid shows (GridPicks::members over the recently activated tabs).
    std::vector<std::string> gridMembers(const std::vector<std::string>& tabs) const;
    // Takes the tab out of the grid or puts it in (GridPicks::toggle), and selects the tab put
    // in, or the first left when the active one was taken out.
    void toggleInGrid(const std::string& id, const std::vector<std::string>& tabs);
};

}  // namespace tarvish
