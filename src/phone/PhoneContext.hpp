#pragma once
// PhoneContext: what the phone's helpers read and ask of the rest of the application: the table
// of open sessions (their bars, their bar controllers, the tab order and the privacy rule), the
// core script's engine, the known projects, the tab requests (opening a project) and the
// configuration (the maker's service). The application makes the one context and hands it to
// the phone link; tests build one over a table of their own and a fake of the tab requests.
// Main thread only.

namespace tarvish {

class CoreEngine;
class KnownProjects;
class SessionTable;
class Settings;
class TabCommands;

struct PhoneContext {
    SessionTable& table;
    CoreEngine& engine;
    KnownProjects& projects;
    TabCommands& tabs;
    Settings& settings;
};

}  // namespace tarvish
