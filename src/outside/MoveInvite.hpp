#pragma once
// MoveInvite offers to move a chat from an outside terminal into a tab of the application when
// the user types /tarvish there. The remembered answer (SlashChoiceStore) moves the chat at once,
// leaves it, or asks: then a panel with the invite card ("Use in Terminal", "Launch Tarvish", a
// close button) opens on the monitor of the session's floating bar. At most one invite is open.
// The panel belongs to the window layer (showPanel); this is its logic: when it opens, what each
// answer does and how it goes. Nothing here lies over another program's window, so the panel
// neither follows the terminal nor comes back when the terminal is raised. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Published.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish {

class OutsideHost;
class CoreEngine;
class Defaults;

// The user-defaults key of the remembered answer to /tarvish.
inline constexpr const char* slashTarvishChoiceKey = "slashTarvishChoice";

// The invite's state as its views show it: the card slides in while `shown` is set.
class MoveInviteModel {
public:
    // Handed to the core script with the user's answer; nothing in the invite sets it.
    bool remember = false;
    Published<bool> shown{false};

    void present() { shown.set(true); }
    void dismiss() { shown.set(false); }
};

// The remembered answer to /tarvish, as the core script decides it.
namespace SlashChoiceStore {
// The choice in force: "app", "terminal", or anything else to ask.
std::string now(CoreEngine& engine, Defaults& defaults);
// Keeps what the script says to keep for this answer; an empty answer removes the key.
void keep(CoreEngine& engine, Defaults& defaults, const std::string& choice, bool remember);
}  // namespace SlashChoiceStore

class MoveInvite {
public:
    static constexpr int maxTries = 13;
    static constexpr double retryEvery = 0.25;
    static constexpr double closeAfter = 0.2;
    // The card at full size with its margins; a smaller monitor gets a smaller panel.
    static constexpr int fullWidth = 1018;
    static constexpr int fullHeight = 477;

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Actions {
        std::function<void()> launch;
        std::function<void()> terminal;
        std::function<void()> close;
    };
    // The panel as the window layer shows it.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual void close() = 0;
    };
    // Shows the panel of the given size for the session (whose id scopes its buttons).
    static inline std::function<std::unique_ptr<Panel>(const std::string& sessionId, Size,
                                                       std::shared_ptr<MoveInviteModel>, Actions)>
        showPanel;

    // The /tarvish trigger of a session: with the choice "app" the chat moves into the
    // application; with "terminal" nothing happens; otherwise the invite shows.
    static void onSlash(const std::weak_ptr<OutsideHost>& app, const std::string& sessionId);
    // Opens the invite, trying again every 0.25 s, 13 times in all, while no place is found.
    static void show(const std::weak_ptr<OutsideHost>& app, const std::string& sessionId,
                     std::optional<Tmux::PaneId> window, int tries);
    // Closes the open invite with its animation; with toTerminal, shows the pane afterwards.
    static void close(bool toTerminal);
    // Removes an open panel at once.
    static void dismissNow();
    // A bar went: an open invite whose session has no bar on its pane any more closes, as if
    // "Use in Terminal" had not been chosen (nothing is traced or kept).
    static void barGone(const OutsideHost& app);

    // The session whose floating bar the invite acts for: the given one while it has a bar,
    // else the one whose bar is on the same pane now, else the given one.
    static std::string current(const OutsideHost& app, const std::string& sessionId, std::optional<Tmux::PaneId> window);
    // The panel's size: the full card, shrunk to the monitor of the session's floating bar;
    // none while there is no bar window on a monitor.
    static std::optional<Size> anchor(const OutsideHost& app, const std::string& sessionId,
                                      std::optional<Tmux::PaneId> window);

    static bool isOpen();
    static std::shared_ptr<MoveInviteModel> openModel();
};

}  // namespace tarvish
