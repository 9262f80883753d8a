// Tarvish: a home for Claude Code sessions. The entry point reads the command line: a mode flag
// runs one built-in check or picture job and ends the process with its status; otherwise the
// GTK application starts (AppDelegate drives the launch; Application carries it out on screen).
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppDelegate.hpp"
#include "app/AppState.hpp"
#include "app/views/Application.hpp"
#include "app/views/TerminalViews.hpp"
#include "checks/ModeDispatcher.hpp"
#include "checks/ModeJobs.hpp"
#include "checks/views/PictureJobs.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"

namespace {

// The arguments the desktop hands over to open (URLs, folders): everything that is not an
// option of ours, nor the folder after --project.
std::vector<std::string> handedOver(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--project") {
            ++i;
            continue;
        }
        if (args[i].rfind("--", 0) == 0) continue;
        out.push_back(args[i]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvish;
    Shell::ignoreSigpipe();
    Shell::raiseOpenFileLimit();
    std::vector<std::string> args(argv, argv + argc);

    // Asked for the usage: printed without a display, nothing else starts.
    if (ModeDispatcher::wantsHelp(args)) {
        std::cout << ModeDispatcher::usage() << std::flush;
        return 0;
    }

    // The diagnostic modes: one job, its report, its status; nothing of the normal start. The
    // process becomes a mode run only once a job is about to run: a mode flag without its
    // values starts the application normally, and that start saves what it changes.
    ModeJobs::registerAll();
    PictureJobs::registerAll();
    auto status = ModeDispatcher::run(
        args, std::cout,
        [] { return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()); },
        [] {
            ProcessMode::setPicturesOnly(true);
            // Picture jobs need GTK; checks run without a display as well.
            if (gtk_init_check()) Gtk::init_gtkmm_internals();
        });
    if (status) return *status;

    // The normal start.
    Defaults::shared().registerDefault("bubbles", JSONValue(true));
    Paths::ensure();
    trace("app started");
    auto options = AppDelegate::parseOptions(args);
    auto& delegate = AppDelegate::shared();
    // After an update the guests of the group chats stay in their rooms.
    RoomStore::shared().launch(delegate.isUpdateLaunch());
    // Every tab's terminal answers its select layer from this application.
    Session::makeTerminal = [&delegate] { return makeTerminalView(delegate.app().weak_from_this()); };
    delegate.setOptions(options);
    auto app = Application::create(delegate);
    auto toOpen = handedOver(args);
    // A second start hands its folder to the running instance instead of opening a window.
    bool remote = false;
    try {
        app->register_application();
        remote = app->is_remote();
        if (remote && options.project) toOpen.push_back(*options.project);
    } catch (const Glib::Error&) {
        // No session bus: this instance runs on its own.
    }
    // The guests' key store is chosen and read off the main thread while the window opens. A
    // second start only hands its items over and ends: a read still running on a worker while
    // the process exits would crash it.
    if (!remote) GuestKeys::start();
    int exitStatus = app->runWith(args[0], toOpen);
    // Workers that wait for the main thread give up from here on.
    MainQueue::loopStopped();
    return exitStatus;
}
