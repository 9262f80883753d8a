/*
 * Connects GTK to the AppDelegate: menu items, shortcuts, Unix signals and window events become
 * calls on the delegate, which in turn gets its windows and dialogs from here. The constructor
 * fills in the window commands the delegate lacks, and must do so before on_startup(), where
 * addActions() enables each optional action by whether its command is set. After start-up, the
 * first on_activate() or on_open() launches the delegate, with launched_ keeping that to one time.
 * The first window's first paint then releases the work held back by FirstWindow. on_shutdown()
 * tells the delegate once and lets go of the main window before GTK shuts down.
 */
#include "app/views/Application.hpp"

#include <glib-unix.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <csignal>
#include <cstdlib>

#include "activity/ActivityMonitor.hpp"
#include "activity/views/FloatingActivityPanel.hpp"
#include "app/AppPhoneContext.hpp"
#include "app/AppState.hpp"
#include "app/HookInstall.hpp"
#include "app/views/DebugWindows.hpp"
#include "guests/views/KeyAskView.hpp"
#include "guests/views/KeysView.hpp"
#include "outside/views/ChooserWindow.hpp"
#include "outside/views/FloatingBar.hpp"
#include "outside/views/InvitePanel.hpp"
#include "phone/views/PhonePairingWindow.hpp"
#include "platform/FirstWindow.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Shell.hpp"
#include "platform/views/DisplayClipboard.hpp"
#include "platform/views/StyleSheet.hpp"
#include "plugins/views/PluginsWindow.hpp"
#include "sessions/Session.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "setup/NewProject.hpp"
#include "setup/views/FirstRunWindow.hpp"
#include "setup/views/PresetsWindow.hpp"
#include "windows/Notifier.hpp"
#include "windows/WindowContext.hpp"
#include "core/Updates.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/MainWindow.hpp"

namespace tarvish {
namespace {

constexpr const char* folderPrompt = "Choose the project folder for this Claude Code session";
// The longest the start's network asks wait for the first window to draw.
constexpr double firstWindowWaitSeconds = 20;

Glib::RefPtr<Gio::MenuItem> item(const Glib::ustring& label, const Glib::ustring& action) {
    return Gio::MenuItem::create(label, action);
}

}  // namespace

// on_startup() registers each row. A name here must be "app." plus a name given in addActions(),
// such as app.new-tab for new-tab; a key bound to a name without an action does nothing.
const std::vector<std::pair<std::string, std::vector<std::string>>>& Application::shortcuts() {
    // The other platform's Command shortcuts, on Ctrl+Shift so that the terminal keeps Ctrl
    // (Ctrl+C, Ctrl+W, Ctrl+T, Ctrl+H and the rest reach the shell). Where a shifted key
    // arrives as another key name (plus, underscore, braces), both names are listed.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"app.new-tab", {"<Control><Shift>t"}},
        {"app.open-folder", {"<Control><Shift>o"}},
        {"app.close-tab", {"<Control><Shift>w"}},
        {"app.copy", {"<Control><Shift>c"}},
        {"app.paste", {"<Control><Shift>v"}},
        {"app.select-all", {"<Control><Shift>a"}},
        {"app.bigger-text", {"<Control><Shift>plus", "<Control>plus", "<Control><Shift>equal"}},
        {"app.smaller-text", {"<Control><Shift>minus", "<Control><Shift>underscore", "<Control>underscore"}},
        {"app.actual-size", {"<Control><Shift>0", "<Control><Shift>parenright", "<Control>parenright"}},
        {"app.fullscreen", {"F11", "<Control><Shift>f"}},
        {"app.new-window", {"<Control><Shift>n"}},
        {"app.minimize", {"<Control><Shift>m"}},
        {"app.previous-tab", {"<Control><Shift>braceleft", "<Control>Page_Up"}},
        {"app.next-tab", {"<Control><Shift>braceright", "<Control>Page_Down"}},
        {"app.presets", {"<Control><Shift>comma"}},
        {"app.hide", {"<Control><Shift>h"}},
        {"app.quit", {"<Control><Shift>q"}},
    };
    return table;
}

// The new object starts with one reference, which this call takes over without adding another.
Glib::RefPtr<Application> Application::create(AppDelegate& delegate) {
    return Glib::make_refptr_for_instance<Application>(new Application(delegate));
}

// HANDLES_OPEN makes GTK deliver launch arguments to on_open(), and a start without arguments to
// on_activate(). The delegate is kept by reference, so it must outlive this object.
Application::Application(AppDelegate& delegate)
    : Gtk::Application(appId, Gio::Application::Flags::HANDLES_OPEN), delegate_(delegate) {
    delegate_.setHost(this);
    // The application carries no resources of its own. With a base path, GTK's start adds its
    // icon folder to the icon theme, which waits for the theme's first read and throws it away.
    g_application_set_resource_base_path(G_APPLICATION(gobj()), nullptr);
    // Commands the delegate already carries are left alone, here and below; only empty ones get
    // the default.
    if (!delegate_.windows.checkUpdates) delegate_.windows.checkUpdates = [] { Updates::shared().checkNow(); };
    Updates::shared().showAlert = [this](const Updates::Alert& alert, std::function<void(int)> answer) {
        ask(alert.message, alert.info, alert.buttons, std::move(answer));
    };
    // Each window is one of the application's, so that its shortcuts (Quit, Close among them)
    // work there too.
    if (!delegate_.windows.plugins)
        delegate_.windows.plugins = [this] {
            // The table, alive as long as the state.
            auto state = delegate_.app().shared_from_this();
            // This shared pointer leads to the table but counts as a reference to the state, so
            // whoever holds it keeps the whole AppState alive.
            PluginsWindow::show(std::shared_ptr<SessionTable>(state, &state->sessionTable()));
            if (auto* window = PluginsWindow::window()) add_window(*window);
        };
    if (!delegate_.windows.presets)
        delegate_.windows.presets = [this] {
            PresetsWindow::show(delegate_.app().toolCatalog());
            if (auto* window = PresetsWindow::window()) add_window(*window);
        };
    if (!delegate_.windows.keys)
        delegate_.windows.keys = [this] {
            KeysWindow::show();
            if (auto* window = KeysWindow::window()) add_window(*window);
        };
    PhonePairing::setOpener([this](PairingModel::Step step) {
        PhonePairingWindow::open(step, *appPhoneContext(delegate_.app().shared_from_this()));
        if (auto* window = PhonePairingWindow::window()) add_window(*window);
    });
    if (!delegate_.windows.phonePairing) delegate_.windows.phonePairing = [] { PhonePairing::show(); };
    KeyAskPanel::install();
    FloatingBar::install();
    FloatingActivityPanel::install(ActivityMonitor::shared());
    ChooserWindow::install();
    InvitePanel::install();
    // A brief handed over by link asks before it makes anything, over the window brought forward.
    NewProject::alerts().ask = [this](const std::string& message, const std::string& detail, std::function<void(bool)> answered) {
        if (mainWindow_) mainWindow_->present();
        // Only button 0 means yes. Cancel answers 1 and closing the dialog gives a negative GTK
        // response, so both arrive as false.
        ask(message, detail, {"Start building", "Cancel"}, [answered = std::move(answered)](int chosen) { answered(chosen == 0); });
    };
    NewProject::alerts().fail = [this](const std::string& message, const std::string& detail) { tell(message, detail); };
    if (!delegate_.windows.installCommand)
        delegate_.windows.installCommand = [this] {
            // getenv returns null when PATH is not set; the empty text stands in for it.
            const char* path = std::getenv("PATH");
            auto alert = HookInstall::installCommand(path ? path : "");
            tell(alert.message, alert.informative);
        };
}

// Shows a message with an OK button and returns at once. The dialog belongs to no one: its
// response handler hides it and arranges its deletion.
void Application::tell(const std::string& sentence, const std::string& more) {
    auto* dialog = new Gtk::MessageDialog(sentence, false, Gtk::MessageType::INFO, Gtk::ButtonsType::OK, true);
    if (!more.empty()) dialog->set_secondary_text(more);
    if (mainWindow_) dialog->set_transient_for(*mainWindow_);
    // Closing by the title bar then hides the window instead of letting GTK destroy it, which
    // leaves the deletion to the response handler alone.
    dialog->set_hide_on_close(true);
    dialog->signal_response().connect([dialog](int) {
        dialog->set_visible(false);
        // Deleted from a later turn of the main loop, because the dialog is still emitting its
        // response signal here.
        MainQueue::post([dialog] { delete dialog; });
    });
    dialog->present();
}

// Shows a question without waiting for it; answer is called later with the response. Each button's
// response is its position in the list, so {"Start building", "Cancel"} gives 0 and 1. Closing the
// dialog gives a negative GTK response, so callers must compare with the exact index they want.
void Application::ask(const std::string& sentence, const std::string& more, const std::vector<std::string>& buttons,
                      std::function<void(int)> answer) {
    auto* dialog = new Gtk::MessageDialog(sentence, false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
    if (!more.empty()) dialog->set_secondary_text(more);
    for (std::size_t i = 0; i < buttons.size(); ++i) dialog->add_button(buttons[i], static_cast<int>(i));
    // Enter picks the first button, so callers put the main choice first.
    if (!buttons.empty()) dialog->set_default_response(0);
    if (mainWindow_) dialog->set_transient_for(*mainWindow_);
    dialog->set_hide_on_close(true);
    dialog->signal_response().connect([dialog, answer = std::move(answer)](int response) {
        dialog->set_visible(false);
        MainQueue::post([dialog] { delete dialog; });
        // Called once the dialog is hidden, so the answer may open another dialog without the two
        // overlapping.
        if (answer) answer(response);
    });
    dialog->present();
}

// Hands the first-run window its three callbacks and adds it to the application, so that the
// shortcuts work in it. The result is true in every case.
bool Application::showFirstRun() {
    FirstRunWindow::Opener opener;
    opener.installTerminalSetup = [this] {
        // Without an installer in the services the window is told that the set-up did not succeed.
        return delegate_.services.installTerminalSetup ? delegate_.services.installTerminalSetup() : false;
    };
    // Finished with, completed or left: the phone app is offered once.
    opener.launch = [this](std::vector<std::string> tools) {
        delegate_.firstRunLaunch(tools);
        PhonePairing::offerOnce();
    };
    opener.dismissed = [this] {
        delegate_.firstRunDismissed();
        PhonePairing::offerOnce();
    };
    FirstRunWindow::show(delegate_.app().toolCatalog(), std::move(opener));
    if (auto* window = FirstRunWindow::window()) add_window(*window);
    return true;
}

void Application::closeFirstRun() { FirstRunWindow::close(); }

// The alerts, the update question and the notifier's raise hook sit in shared objects and capture
// this object, so they are emptied here. A call that came later would otherwise reach a destroyed
// application.
Application::~Application() {
    NewProject::alerts() = {};
    FirstRunWindow::close();
    PresetsWindow::destroy();
    Updates::shared().showAlert = nullptr;
    Notifier::shared().raiseWindow = nullptr;
    *alive_ = false;
    // The signal handlers return G_SOURCE_CONTINUE and hold a bare pointer to this object, so they
    // stay attached until removed here.
    for (unsigned id : signalSources_) g_source_remove(id);
    delegate_.app().debugWindows = nullptr;
    delegate_.setHost(nullptr);
}

// Blocks until the application ends and returns its exit status. With two folders handed over, GTK
// sees three arguments: the program name and the folders, which then arrive in on_open().
int Application::runWith(const std::string& program, const std::vector<std::string>& handedOver) {
    // The options are read by the entry point; GApplication only sees what it forwards to a
    // running instance: the handed-over URLs and folders.
    std::vector<std::string> args{program};
    args.insert(args.end(), handedOver.begin(), handedOver.end());
    auto argv = Shell::cstrings(args);
    return run(static_cast<int>(args.size()), argv.data());
}

void Application::on_startup() {
    // Has to come first: GTK is initialised in the base class, and the styles, clipboard and menu
    // below depend on it.
    Gtk::Application::on_startup();
    StyleSheet::joinIconFolder();
    MainStyle::install();
    // Every copy (bar buttons, bubbles, select and ask, the screenshot) goes to the display's
    // clipboard.
    if (!installDisplayClipboard()) systemLog("no display clipboard: copies will say so");
    // Reads the delegate's commands as they stand now, after the constructor has filled the gaps.
    addActions();
    buildMenu();
    // The debug commands that draw or close windows (reached only with TARVISH_DEBUG=1).
    DebugWindows::install(delegate_.app());
    for (const auto& [action, accels] : shortcuts()) set_accels_for_action(action, std::vector<Glib::ustring>(accels.begin(), accels.end()));
    // The application decides when it ends (the last-window rule, --attach-only), not GTK.
    hold();
    // The start's network asks (update check, catalog fetch) wait for the first window's first
    // frame; a window that never draws (nothing to draw on) lets them go after a while.
    FirstWindow::hold();
    // The window's icon is looked up in the icon themes and decoded at every size the window
    // manager takes: after the first frame, so that it does not hold up the window's appearing.
    // The default reaches only windows made later: the open ones are given it too.
    FirstWindow::afterShown([] {
        // The loop gives the icon only to open windows that have none, so a window that chose its
        // own keeps it.
        Gtk::Window::set_default_icon_name(appId);
        for (auto* window : Gtk::Window::list_toplevels())
            if (window->get_icon_name().empty()) window->set_icon_name(appId);
    });
    // Connected before the launch adds any window, so the first one is seen whichever it is, the
    // first-run window included.
    signal_window_added().connect([this](Gtk::Window* window) {
        if (window) watchFirstWindow(*window);
    });
    // Nothing here cancels this timer when a frame is drawn in time, so FirstWindow::shown() has
    // to bear being called again.
    MainQueue::afterDetached(firstWindowWaitSeconds, [] { FirstWindow::shown(); });
    // A desktop logout or Ctrl+C in the launching terminal runs the quit sequence too.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // GLib runs this callback from the main loop and not inside the signal handler itself,
        // which is why it may call quit(). Keeping the source also keeps its id valid for the
        // removal in the destructor.
        signalSources_.push_back(g_unix_signal_add(
            sig,
            [](gpointer self) -> gboolean {
                static_cast<Application*>(self)->quit();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

// The first activation is the launch; a later one means that the program was started again while
// this instance runs.
void Application::on_activate() {
    if (!launched_) {
        // Set before the delegate is called, so that an activation arriving during the launch is
        // not taken for another launch.
        launched_ = true;
        delegate_.didFinishLaunching();
        openGateWithoutWindow();
        return;
    }
    // Started again while running: bring the window forward, with a tab in it.
    if (mainWindow_) showMainWindow();
    else delegate_.newWindow();
}

// Receives handed-over URLs and folders, at the first start or from a second one. At the first
// start the delegate gets the URLs before didFinishLaunching(), so it can already take them into
// account; in a running instance only openURLs() is called.
void Application::on_open(const type_vec_files& files, const Glib::ustring&) {
    std::vector<std::string> urls;
    for (const auto& f : files) {
        if (!f) continue;
        urls.push_back(f->has_uri_scheme("file") ? f->get_uri() : std::string(f->get_uri()));
    }
    delegate_.openURLs(urls);
    if (!launched_) {
        launched_ = true;
        delegate_.didFinishLaunching();
        openGateWithoutWindow();
    }
}

// Only the first window ever added is watched, even if it is never shown. In that case the timer
// set in on_startup() opens the gate.
void Application::watchFirstWindow(Gtk::Window& window) {
    if (firstWindowWatched_) return;
    firstWindowWatched_ = true;
    // Once mapped it has a frame clock; the gate opens from the main loop after that clock's
    // first paint, so the waiting work never runs inside the frame.
    auto mapped = std::make_shared<bool>(false);
    // A window hidden and shown again is mapped again, and this handler stays connected. The
    // shared flag lets only the first time through.
    window.signal_map().connect([&window, mapped] {
        if (*mapped) return;
        *mapped = true;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        // Without a clock there is no paint to wait for, so the gate opens on a later turn of the
        // main loop.
        if (!clock) {
            MainQueue::post([] { FirstWindow::shown(); });
            return;
        }
        // The callback has to disconnect itself, but its id is known only after the connect call
        // returns. The id therefore lives on the heap, where the callback reads it, and is freed
        // by the closure's destroy function, also when the clock goes away before it paints.
        auto* handler = new gulong(0);
        *handler = g_signal_connect_data(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock* painted, gpointer data) {
                // Frees data: nothing of it is read after this line.
                g_signal_handler_disconnect(painted, *static_cast<gulong*>(data));
                MainQueue::post([] { FirstWindow::shown(); });
            }),
            handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, GConnectFlags(0));
    });
}

// Called right after didFinishLaunching(). If the launch added a window, the flag is set and the
// gate is left to that window's first paint.
void Application::openGateWithoutWindow() {
    // --attach-only, or a launch that opened nothing: no first frame will come.
    if (!firstWindowWatched_) FirstWindow::shown();
}

// The order matters: the frame is saved while the window still exists, the delegate is told next,
// and the window goes before the base class shuts GTK down. A run for pictures only leaves the
// saved frame as it was.
void Application::on_shutdown() {
    if (mainWindow_ && !ProcessMode::picturesOnly()) mainWindow_->saveFrame();
    // Keeps willTerminate() to a single call.
    if (!terminated_) {
        terminated_ = true;
        delegate_.willTerminate();
    }
    // The window holds the application; let go of it so nothing outlives the run.
    if (mainWindow_) {
        // Taken off the application's list before it is destroyed, so that the list does not keep
        // a window that is gone.
        remove_window(*mainWindow_);
        mainWindow_.reset();
    }
    Gtk::Application::on_shutdown();
}

// Ends the main loop, after which GTK calls on_shutdown(). The open windows are not asked to
// close, so willClose has no say in this path.
void Application::quit() {
    Gtk::Application::quit();
}

// A yes or no question over the main window. The yes button is index 0, so Cancel and closing the
// dialog both give false. The answer must hold a function, since it is called without a test.
void Application::confirm(const std::string& sentence, const std::string& more, const std::string& yes,
                          std::function<void(bool)> answer) {
    if (mainWindow_) mainWindow_->present();
    ask(sentence, more, {yes, "Cancel"}, [answer = std::move(answer)](int chosen) { answer(chosen == 0); });
}

// Gives null when no tab is active, when the id has no session, or when the session's terminal is
// of another type. Copy, Paste and Select All then do nothing.
TarvishTerminalView* Application::activeTerminal() const {
    auto& app = delegate_.app();
    const auto& id = app.activeId.get();
    if (!id) return nullptr;
    auto s = app.session(*id);
    return s ? dynamic_cast<TarvishTerminalView*>(s->terminal.get()) : nullptr;
}

void Application::addActions() {
    auto& d = delegate_;
    // Takes the address of the delegate's command, not a copy, so a command replaced later is the
    // one that runs. Whether the action is enabled is settled here once: a command that is empty
    // now leaves its menu item greyed, even if it is set afterwards.
    auto optional = [this](const char* name, std::function<void()>* command) {
        auto a = add_action(name, [command] {
            if (*command) (*command)();
        });
        a->set_enabled(static_cast<bool>(*command));
    };
    add_action("about", [this] {
        auto* about = new Gtk::AboutDialog();
        about->set_program_name("Tarvish");
        about->set_version(AppDelegate::build());
        about->set_logo_icon_name(appId);
        about->set_comments("A home for Claude Code sessions.");
        if (mainWindow_) about->set_transient_for(*mainWindow_);
        about->set_hide_on_close(true);
        // Closing only hides this window, so hiding is the sign to delete it, on a later turn
        // because the signal is still being emitted.
        about->signal_hide().connect([about] { MainQueue::post([about] { delete about; }); });
        about->present();
    });
    optional("check-updates", &d.windows.checkUpdates);
    optional("pair-phone", &d.windows.phonePairing);
    optional("manage-agents", &d.windows.keys);
    optional("plugins", &d.windows.plugins);
    optional("presets", &d.windows.presets);
    optional("install-command", &d.windows.installCommand);
    add_action("choose-tools", [&d] { d.chooseTools(); });
    usageAction_ = add_action_bool("share-usage", [this] {
        // The switch does not flip by itself. The current state goes to the delegate, and what
        // toggleUsage() returns becomes the new one, so a change it turns down leaves the check
        // mark as it was.
        bool on = false;
        usageAction_->get_state(on);
        usageAction_->change_state(delegate_.toggleUsage(on));
    }, d.usageSharedAtStart());
    // Minimises each of the application's windows, while "minimize" below takes only the active
    // one.
    add_action("hide", [this] {
        for (auto* w : get_windows()) w->minimize();
    });
    // A click on a "Claude is done" notice: back to that session, the main window in front.
    add_action_with_parameter(Notifier::openAction, Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& v) {
        std::optional<std::string> id;
        // A parameter of another type leaves the id empty, and the notifier is still asked to
        // open, without a session.
        if (v.is_of_type(Glib::VARIANT_TYPE_STRING))
            id = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get();
        Notifier::shared().open(delegate_.app().windowContext(), id);
    });
    Notifier::shared().raiseWindow = [this] {
        // The window is looked up at the time of the call, because it may have been closed and
        // built again since this was set.
        if (mainWindow_) mainWindow_->present();
    };
    add_action("quit", [this] { quit(); });
    add_action("new-tab", [&d] { d.newTab(); });
    add_action("open-folder", [&d] { d.newSessionInFolder(); });
    add_action("close-tab", [&d] { d.closeActiveTab(); });
    add_action("copy", [this] {
        if (auto* t = activeTerminal()) t->copySelection();
    });
    add_action("paste", [this] {
        if (auto* t = activeTerminal()) t->pasteClipboard();
    });
    add_action("select-all", [this] {
        if (auto* t = activeTerminal()) t->selectAll();
    });
    add_action("bigger-text", [&d] { d.biggerText(); });
    add_action("smaller-text", [&d] { d.smallerText(); });
    add_action("actual-size", [&d] { d.actualSizeText(); });
    add_action("fullscreen", [this] {
        if (mainWindow_) mainWindow_->toggleFullScreen();
    });
    add_action("new-window", [&d] { d.newWindow(); });
    add_action("minimize", [this] {
        if (auto* w = get_active_window()) w->minimize();
    });
    add_action("zoom", [this] {
        // Works as a toggle on the active window, which need not be the main one.
        if (auto* w = get_active_window()) {
            if (w->is_maximized()) w->unmaximize();
            else w->maximize();
        }
    });
    add_action("previous-tab", [&d] { d.previousTab(); });
    add_action("next-tab", [&d] { d.nextTab(); });
    add_action("bring-to-front", [this] {
        // Windows that are hidden stay hidden: present() would show them. chooseFolder() runs this
        // action too, before its dialog appears.
        for (auto* w : get_windows())
            if (w->get_visible()) w->present();
    });
}

// Builds the menu model once, at start-up. Items name their actions by text, so each must match a
// name in addActions(); an item whose action is disabled or does not exist is greyed out. Sections
// are what GTK draws with separators between them.
void Application::buildMenu() {
    menu_ = Gio::Menu::create();

    auto app = Gio::Menu::create();
    auto about = Gio::Menu::create();
    about->append_item(item("About Tarvish", "app.about"));
    about->append_item(item("Check for Updates", "app.check-updates"));
    app->append_section(about);
    auto windows = Gio::Menu::create();
    windows->append_item(item("Pair iPhone", "app.pair-phone"));
    windows->append_item(item("Manage Agents", "app.manage-agents"));
    windows->append_item(item("Claude Code Plugins", "app.plugins"));
    app->append_section(windows);
    auto settings = Gio::Menu::create();
    settings->append_item(item("Tools & Presets", "app.presets"));
    settings->append_item(item("Choose Tools", "app.choose-tools"));
    settings->append_item(item("Install \u201ctarvish\u201d Command", "app.install-command"));
    settings->append_item(item("Share Anonymous Usage", "app.share-usage"));
    // The submenu gets a section of its own so that it stands apart from its neighbours.
    auto settingsSection = Gio::Menu::create();
    settingsSection->append_submenu("Settings", settings);
    app->append_section(settingsSection);
    auto quit = Gio::Menu::create();
    quit->append_item(item("Hide Tarvish", "app.hide"));
    quit->append_item(item("Quit Tarvish", "app.quit"));
    app->append_section(quit);
    menu_->append_submenu("Tarvish", app);

    auto file = Gio::Menu::create();
    file->append_item(item("New Tab", "app.new-tab"));
    file->append_item(item("Open Folder in New Tab", "app.open-folder"));
    file->append_item(item("Close Tab", "app.close-tab"));
    menu_->append_submenu("File", file);

    auto edit = Gio::Menu::create();
    edit->append_item(item("Copy", "app.copy"));
    edit->append_item(item("Paste", "app.paste"));
    edit->append_item(item("Select All", "app.select-all"));
    menu_->append_submenu("Edit", edit);

    auto view = Gio::Menu::create();
    auto text = Gio::Menu::create();
    text->append_item(item("Bigger Text", "app.bigger-text"));
    text->append_item(item("Smaller Text", "app.smaller-text"));
    text->append_item(item("Actual Size", "app.actual-size"));
    view->append_section(text);
    auto screen = Gio::Menu::create();
    screen->append_item(item("Enter Full Screen", "app.fullscreen"));
    view->append_section(screen);
    menu_->append_submenu("View", view);

    auto window = Gio::Menu::create();
    auto fresh = Gio::Menu::create();
    fresh->append_item(item("New Window", "app.new-window"));
    window->append_section(fresh);
    auto arrange = Gio::Menu::create();
    arrange->append_item(item("Minimize", "app.minimize"));
    arrange->append_item(item("Zoom", "app.zoom"));
    arrange->append_item(item("Show Previous Tab", "app.previous-tab"));
    arrange->append_item(item("Show Next Tab", "app.next-tab"));
    window->append_section(arrange);
    auto front = Gio::Menu::create();
    front->append_item(item("Bring All to Front", "app.bring-to-front"));
    window->append_section(front);
    menu_->append_submenu("Window", window);

    // showMainWindow() gives the same model to the tab strip, so a change to menu_ reaches both
    // places.
    set_menubar(menu_);
}

// Builds the main window if there is none, at the first call or after windowClosed() dropped it,
// and brings it forward. Its callbacks are set once per window, before it is shown.
void Application::showMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindow>(delegate_.app().windowContext());
        add_window(*mainWindow_);
        mainWindow_->root().strip().setMenu(menu_);
        mainWindow_->root().strip().onNewTab = [this] { delegate_.newTab(); };
        mainWindow_->root().strip().onCloseTab = [this](Session& session) { delegate_.closeTab(session); };
        // The delegate's result is passed back to the window, which asks before it closes.
        mainWindow_->willClose = [this] { return delegate_.mainWindowWillClose(); };
        // The window may report its closing while the application is being destroyed. The
        // destructor sets the flag to false, and the weak pointer fails once the flag itself is
        // gone, so in both cases this object is not touched.
        std::weak_ptr<bool> alive = alive_;
        mainWindow_->closed = [alive, this](bool quitting) {
            if (auto a = alive.lock(); a && *a) windowClosed(quitting);
        };
    }
    mainWindow_->present();
}

// Drops the window so that the next showMainWindow() builds a new one. Without quitting, the
// application goes on with no main window, kept running by the hold() in on_startup().
void Application::windowClosed(bool quitting) {
    if (mainWindow_) {
        remove_window(*mainWindow_);
        mainWindow_.reset();
    }
    if (quitting) quit();
}

// Opens the system's folder chooser and returns at once; chosen is called later with the path, or
// with nothing when the dialog is cancelled or closed.
void Application::chooseFolder(const std::optional<std::string>& start,
                               std::function<void(std::optional<std::string>)> chosen) {
    auto dialog = Gtk::FileChooserNative::create(folderPrompt, Gtk::FileChooser::Action::SELECT_FOLDER, "Open", "Cancel");
    if (mainWindow_) dialog->set_transient_for(*mainWindow_);
    dialog->set_modal(true);
    dialog->set_select_multiple(false);
    // An empty start folder counts as none.
    if (start && !start->empty()) {
        try {
            dialog->set_current_folder(Gio::File::create_for_path(*start));
        } catch (const Glib::Error&) {
            // A folder that no longer exists: the chooser starts where it likes.
        }
    }
    // The dialog keeps itself alive through its own handler until it answers.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(dialog);
    dialog->signal_response().connect([keep, chosen](int response) {
        std::optional<std::string> folder;
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT))
            if (auto file = (*keep)->get_file()) folder = file->get_path();
        // Letting go of the dialog can destroy this handler and what it captured, so the callback
        // is copied to a local first and called last.
        auto done = chosen;
        keep->reset();
        done(folder);
    });
    activate_action("bring-to-front");
    dialog->show();
}

// True also when no window of the application is active, for example while another program has the
// focus.
bool Application::keyWindowIsMainOrNone() const {
    auto* active = const_cast<Application*>(this)->get_active_window();
    return !active || active == mainWindow_.get();
}

// Asks the window to close just as its close button does, so the window can still refuse.
void Application::closeKeyWindow() {
    if (auto* w = get_active_window()) w->close();
}

// Counts any visible window except the main one. When there is no main window, every visible one
// counts.
bool Application::otherWindowsShown() const {
    for (auto* w : const_cast<Application*>(this)->get_windows())
        if (w != mainWindow_.get() && w->get_visible()) return true;
    return false;
}

}  // namespace tarvish
