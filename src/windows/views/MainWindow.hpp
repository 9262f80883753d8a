#pragma once
// MainWindow is Tarvish's one main window: dark, without a separate title bar (the tab strip of
// MainRootView takes its place and carries the window's buttons), no smaller than 560 × 280.
// It opens at its remembered size (WindowFrame), mirrors its full-screen state into the view
// choices (sessions/ViewPrefs::fullScreen), gives the keyboard to the active tab's terminal
// whenever it becomes the active window, and closes every session when it closes.
//
// Made by the application when it first needs the main window and dropped when it closes.
// Main thread.
#include <gtkmm/applicationwindow.h>

#include <functional>

#include "windows/views/MainRootView.hpp"

namespace tarvish {

struct WindowContext;

class MainWindow : public Gtk::ApplicationWindow {
public:
    static constexpr const char* title = "Tarvish";

    explicit MainWindow(WindowContext& windows);
    ~MainWindow() override;

    MainRootView& root() { return root_; }

    // Asked when the user closes the window: whether the application quits with it (the tabs
    // are then remembered before the window closes them). Set by the application.
    std::function<bool()> willClose;
    // Told after the window closed its sessions, with willClose's answer; the owner drops the
    // window (and quits when told to).
    std::function<void(bool quitting)> closed;

    void toggleFullScreen();
    // Remembers the window's size, maximised and full-screen state for the next run.
    void saveFrame();

protected:
    bool on_close_request() override;

private:
    void becameActive();

    WindowContext& windows_;
    MainRootView root_;
    bool closing_ = false;
};

}  // namespace tarvish
