#pragma once
// ViewPrefs holds how the sessions are shown: chat bubbles over the terminals (on unless the user
// switched them off, remembered), every session side by side in the main window (remembered)
// and whether the main window is full screen (this run only). Each is a published value, so the
// views that draw by it follow its changes.
//
// One instance, owned by the application state for the whole process and handed out by
// reference; main thread only.
#include "platform/Published.hpp"

namespace tarvish {

class ViewPrefs {
public:
    // Starts from the remembered choices in the settings file.
    ViewPrefs();
    ViewPrefs(const ViewPrefs&) = delete;
    ViewPrefs& operator=(const ViewPrefs&) = delete;

    bool bubbles() const { return bubbles_.get(); }
    // Stored and published on every assignment, also of an unchanged value.
    void setBubbles(bool on);
    bool showAll() const { return showAll_.get(); }
    // Stored when it changes, except in a pictures-only run.
    void setShowAll(bool on);
    Published<bool>& bubblesValue() { return bubbles_; }
    Published<bool>& showAllValue() { return showAll_; }
    // The main window is full screen (the window reports it; nothing is stored).
    Published<bool>& fullScreen() { return fullScreen_; }
    const Published<bool>& fullScreen() const { return fullScreen_; }

private:
    Published<bool> bubbles_{true};
    Published<bool> showAll_{false};
    Published<bool> fullScreen_{false};
};

}  // namespace tarvish
