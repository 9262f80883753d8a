#pragma once
// KeyMonitor watches the application's key presses before any widget sees them, for as long as
// the monitor object lives (dictation takes Return and Escape while it listens). The main
// window's key controller, in its capture phase, hands every key press to dispatch(); the
// first monitor that answers true consumes the key. Every window of the application feeds it. Keys are GDK key values, named below so
// that model code needs no GTK header. Main thread only.
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>

namespace tarvish {

class KeyMonitor {
public:
    static constexpr unsigned keyReturn = 0xff0d;       // GDK_KEY_Return
    static constexpr unsigned keyKeypadEnter = 0xff8d;  // GDK_KEY_KP_Enter
    static constexpr unsigned keyEscape = 0xff1b;       // GDK_KEY_Escape

    // Installs the monitor; true from the handler consumes the key.
    explicit KeyMonitor(std::function<bool(unsigned keyval)> handler);
    // Removes it (also from inside its own handler).
    ~KeyMonitor();
    KeyMonitor(const KeyMonitor&) = delete;
    KeyMonitor& operator=(const KeyMonitor&) = delete;

    // Offers a key press to the installed monitors, newest first; true when one consumed it.
    // Every press is first noted (lastKey, typed), whoever consumes it.
    static bool dispatch(unsigned keyval);

    // Notes a key press without offering it to the monitors (windows other than the main one).
    static void note();
    // When the last key was pressed anywhere in the application (MainQueue::now()); a fresh
    // process counts as not typing.
    static double lastKey();
    // Emitted on every key press, before the monitors see it.
    static sigc::signal<void()>& typed();

private:
    std::shared_ptr<std::function<bool(unsigned)>> handler_;
};

}  // namespace tarvish
