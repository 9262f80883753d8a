#pragma once
// NewProjectContext: what the application hands the new-project work (the sheet, its model and
// briefs opened by URL): the known projects (where new projects go; a project made is
// remembered), the core script's engine (templates, folder names, usage events), the tab
// requests (a new project opens in a tab that starts Claude Code) and the switch that shows the
// new-project sheet. The application owns the one context; the sheet holds it by reference, and
// a brief's question, answered later, holds it weakly and makes nothing once it is gone. Tests
// build one over stores of their own and a fake TabCommands. Main thread only.
#include <memory>

#include "platform/Published.hpp"

namespace tarvish {

class CoreEngine;
class KnownProjects;
class TabCommands;

struct NewProjectContext : std::enable_shared_from_this<NewProjectContext> {
    NewProjectContext(KnownProjects& projects, CoreEngine& engine, TabCommands& tabs, Published<bool>& sheetShown)
        : projects(projects), engine(engine), tabs(tabs), sheetShown(sheetShown) {}
    NewProjectContext(const NewProjectContext&) = delete;
    NewProjectContext& operator=(const NewProjectContext&) = delete;

    KnownProjects& projects;
    CoreEngine& engine;
    TabCommands& tabs;
    Published<bool>& sheetShown;  // the new-project sheet is open
};

}  // namespace tarvish
