#pragma once
// Application is Tarvish on the GTK side: the Gtk::Application with its id and single
// instance, the dark style, the menus (GIO menus with actions, shortcuts on Ctrl+Shift so the
// terminal keeps Ctrl), the main window, the folder chooser, and the desktop's hand-overs
// (URLs and folders through GApplication's open). It carries out for AppDelegate what needs a
// display (AppDelegate::Host) and otherwise forwards every command to it. One per process.
// Main thread.
#include <gtkmm/application.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.hpp"

namespace tarvish {

class MainWindow;
class TarvishTerminalView;

class Application : public Gtk::Application, public AppDelegate::Host {
public:
    static constexpr const char* appId = "dev.tarvish.Tarvish";

    static Glib::RefPtr<Application> create(AppDelegate& delegate);
    ~Application() override;

    // Runs the application; `handedOver` are the URLs and paths given on the command line,
    // passed on to the running instance when there is one already.
    int runWith(const std::string& program, const std::vector<std::string>& handedOver);

    MainWindow* mainWindow() const { return mainWindow_.get(); }
    Glib::RefPtr<Gio::Menu> menu() const { return menu_; }

    // The menu shortcuts: action name → accelerators (first one shown in the menu).
    static const std::vector<std::pair<std::string, std::vector<std::string>>>& shortcuts();

    // AppDelegate::Host
    void showMainWindow() override;
    bool hasMainWindow() const override { return mainWindow_ != nullptr; }
    bool showFirstRun() override;
    void closeFirstRun() override;
    void chooseFolder(const std::optional<std::string>& start,
                      std::function<void(std::optional<std::string>)> chosen) override;
    bool keyWindowIsMainOrNone() const override;
    void closeKeyWindow() override;
    bool otherWindowsShown() const override;
    void quit() override;
    void confirm(const std::string& sentence, const std::string& more, const std::string& yes,
                 std::function<void(bool)> answer) override;

protected:
    explicit Application(AppDelegate& delegate);
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    void addActions();
    void buildMenu();
    TarvishTerminalView* activeTerminal() const;
    void windowClosed(bool quitting);
    // Shows one sentence to the user in a small dialog, with more text under it when given.
    void tell(const std::string& sentence, const std::string& more = "");
    // The same with buttons in order; `answer` gets the index of the one chosen (a negative
    // number when the dialog was closed otherwise).
    void ask(const std::string& sentence, const std::string& more, const std::vector<std::string>& buttons,
             std::function<void(int)> answer);

    AppDelegate& delegate_;
    std::unique_ptr<MainWindow> mainWindow_;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::SimpleAction> usageAction_;
    // Opens the start-up work's gate (platform/FirstWindow) after the first window's first frame.
    void watchFirstWindow(Gtk::Window& window);
    // Opens it when the launch showed no window.
    void openGateWithoutWindow();

    bool launched_ = false;
    bool terminated_ = false;
    bool firstWindowWatched_ = false;
    std::vector<unsigned> signalSources_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
