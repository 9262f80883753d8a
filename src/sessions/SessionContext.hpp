#pragma once
// SessionContext: what the application hands its sessions: the table of open sessions, the tab
// requests (TabCommands), the services (SessionServices), the core script's engine, the
// switch that shows the chat as bubbles over the terminals, the settings and the tools (the
// catalogue, the user's choice, each tool's status). A session's bar controller reaches the
// application through its session's context. The application owns the one
// context and every session holds it weakly: a step that runs late finds none once the
// application is gone, and does nothing. A session made without one (tests, pictures) types
// freely and reports nothing. Tests build one over a table of their own and fakes of the two
// interfaces. Main thread only.
#include "platform/Published.hpp"

namespace tarvish {

class CoreEngine;
class SessionServices;
class SessionTable;
class Settings;
class TabCommands;
class ToolCatalog;

struct SessionContext {
    SessionTable& table;
    TabCommands& tabs;
    SessionServices& services;
    CoreEngine& engine;
    const Published<bool>& bubbles;
    Settings& settings;
    ToolCatalog& tools;
};

}  // namespace tarvish
