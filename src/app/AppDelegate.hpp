#pragma once
// AppDelegate is the application's life cycle and its menu commands: the launch sequence, the
// first session, the URLs and folders handed over by the desktop, remembering the open tabs at
// quit and reopening them after an update, the last-window rule, and the commands behind the
// menus (tabs, text size, usage sharing, the application's own windows).
//
// It decides; the GTK application (app/views/Application) only carries out what needs a
// display, through Host. Launch steps that belong to subsystems not built yet are hooks in
// LaunchServices that those subsystems fill in. Holds the central state for the process's life;
// one instance (shared()); tests make their own. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "setup/NewProject.hpp"

namespace tarvish {

class AppState;
class Defaults;
class Session;

class AppDelegate {
public:
    // What only the windowing side can do.
    class Host {
    public:
        virtual ~Host() = default;
        // Makes the main window exist and brings it forward.
        virtual void showMainWindow() = 0;
        virtual bool hasMainWindow() const = 0;
        // Opens the first-run window, or raises the open one; false when this build has none.
        virtual bool showFirstRun() = 0;
        // Closes the first-run window when it is open (after "Open Tarvish").
        virtual void closeFirstRun() {}
        // Asks the user for a folder, starting in `start` when given; calls back once with the
        // folder, or none when cancelled.
        virtual void chooseFolder(const std::optional<std::string>& start,
                                  std::function<void(std::optional<std::string>)> chosen) = 0;
        // The key window is the main window, or there is no window at all.
        virtual bool keyWindowIsMainOrNone() const = 0;
        // Closes the key window as its close button would.
        virtual void closeKeyWindow() = 0;
        // Other windows of the application that are shown (to decide whether closing the main
        // window is closing the last one).
        virtual bool otherWindowsShown() const = 0;
        // Ends the application (the quit sequence then runs).
        virtual void quit() = 0;
        // Asks the user to confirm something that cannot be undone; calls back once with true
        // for `yes`, false for Cancel or a dismissed question.
        virtual void confirm(const std::string& sentence, const std::string& more, const std::string& yes,
                             std::function<void(bool)> answer) {
            (void)sentence, (void)more, (void)yes;
            answer(true);
        }
    };

    // Launch steps of neighbouring subsystems, in the order the launch sequence calls them.
    // Each is empty until its subsystem fills it in; an empty step is skipped.
    struct LaunchServices {
        std::function<void()> startUpdates;          // self-update start
        std::function<void()> startPhoneLink;        // only when "phoneLinkOn" is set
        std::function<void()> readPhoneNotifyKey;    // whether "Claude is done" also pings the phone
        std::function<void()> ensureEditorAddon;
        std::function<void()> checkUpdatesQuietly;
        std::function<void()> installClaudeHooks;    // only when Claude Code's slash command exists
        // The tool link, the slash command and the hooks in one go, run by the first-run window
        // at its second step (never at launch); true when every piece went in.
        std::function<bool()> installTerminalSetup;
        // Asks the login shell where `claude` is, off the main thread, for new tabs that start it.
        std::function<void()> findClaude;

        // The services of this build (what shared() uses).
        static LaunchServices standard();
    };
    LaunchServices services;

    // Commands of other subsystems' windows, filled in by those subsystems; a menu item whose
    // command is empty is shown disabled.
    struct Windows {
        std::function<void()> presets;        // Tools & Presets
        std::function<void()> phonePairing;   // Pair iPhone
        std::function<void()> keys;           // Manage Agents
        std::function<void()> plugins;        // Claude Code Plugins
        std::function<void()> checkUpdates;   // Check for Updates
        std::function<void()> installCommand; // Install "tarvish" Command
    };
    Windows windows;

    struct Options {
        std::optional<std::string> project;  // --project <folder>
        bool attachOnly = false;             // --attach-only
    };
    // Reads --project and --attach-only from the arguments (program name first). "--project"
    // as the last argument is ignored.
    static Options parseOptions(const std::vector<std::string>& args);

    static AppDelegate& shared();
    // The delegate of a given state (tests; shared() uses AppState::sharedPtr()).
    AppDelegate(std::shared_ptr<AppState> app, Defaults& defaults);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void setHost(Host* host) { host_ = host; }
    void setOptions(Options options) { options_ = std::move(options); }
    AppState& app() const { return *app_; }

    // This build's number (restoreBuild compares it).
    static std::string build();

    // ----- Life cycle -----
    // The launch sequence once the application runs (the GTK side has made the menus).
    void didFinishLaunching();
    void launchInitialSession();
    // "Open Tarvish" in the first-run window: stores the tools and that the first run is done,
    // closes the window, then opens `project` and what waited (briefs, folders, --project,
    // TARVISH_PROJECT, the tabs of an update); with nothing to open, a home-folder shell when
    // the user has known or recent projects, else the main window without a tab.
    void firstRunLaunch(const std::vector<std::string>& tools, const std::optional<std::string>& project = std::nullopt);
    // The first-run window was closed without "Open Tarvish": with no other window shown the
    // application ends (it holds itself and would linger unseen); the first run stays undone.
    void firstRunDismissed();
    // "Choose Tools": the first-run window again (raised when open).
    void chooseTools();
    // The quit sequence.
    void willTerminate();
    // Closing the last window quits unless bars of outside terminals float. That a tmux pane was
    // typed into once ("terminalControlOK") does not keep it: with no window, no dock and no menu
    // bar of its own, the application would go on unseen and unreachable.
    bool shouldTerminateAfterLastWindowClosed() const;
    // The main window is closing: when that ends the application, the tabs are remembered now,
    // before the window closes them. Returns whether the application should quit.
    bool mainWindowWillClose();
    // URLs and paths handed over by the desktop: briefs, then folders.
    void openURLs(const std::vector<std::string>& urls);

    // Stores the open tabs (at quit; also shortly after every change while the application
    // runs, so that a crash does not lose them).
    void rememberTabs();
    // Changes of the tabs reach the settings no later than this after the first of them.
    static constexpr double tabsSaveDelaySeconds = 2;
    bool isUpdateLaunch() const;
    bool reopenAfterUpdate();

    std::vector<std::string> pendingOpen;
    std::vector<NewProject::LorvaneBrief> pendingBriefs;

    // ----- Menu commands -----
    void newTab();
    void newSessionInFolder();
    void closeActiveTab();
    // Closes a tab; while Claude Code runs in it the user is asked first, as closing ends it.
    void closeTab(Session& session);
    void newWindow();
    void nextTab() { cycleTab(1); }
    void previousTab() { cycleTab(-1); }
    void cycleTab(int step);
    void biggerText();
    void smallerText();
    void actualSizeText();
    // Usage sharing on or off, stored in the configuration; returns the new state for the menu's
    // check mark.
    bool toggleUsage(bool currentlyOn);
    // The check mark when the menu is built: on only when the configuration says true (usage
    // events are opt-in).
    bool usageSharedAtStart() const;

    // The in-app tabs: the tab order without sessions of outside terminals.
    std::vector<std::string> inAppTabs() const;

private:
    void showWindowFor(Session& session);
    bool configFlag(const char* key) const;
    // Reads the configuration once, before the launch: the menu's check marks and the update
    // service ask for settings before boot() (which reads it again).
    void readConfigEarly() const;
    // A new session's start command: the core script's when the configuration's launchClaude
    // is true, else none.
    std::optional<std::string> startCommand() const;
    static std::optional<std::string> sessionCommand(AppState& app);
    // Opens the first sessions that were asked for (briefs and folders handed over, --project,
    // TARVISH_PROJECT, the tabs of an update); true when tabs are open afterwards or an update
    // reopened its tabs.
    bool openHandedOver();
    void storeTabs();
    // From launch until quitting, changes of the tabs schedule one storeTabs() (coalesced).
    void watchTabs();
    void stopWatchingTabs();
    void tabsChanged();

    std::shared_ptr<AppState> app_;
    Defaults& defaults_;
    Host* host_ = nullptr;
    Options options_;
    bool tabsRemembered_ = false;
    sigc::connection orderWatch_, barsWatch_;
    Timer tabsSave_;  // pending storeTabs(), if any
    bool launched_ = false;
    mutable bool configRead_ = false;
    bool firstRunShown_ = false;
};

}  // namespace tarvish
