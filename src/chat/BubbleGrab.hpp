#pragma once
// BubbleGrab makes a chat bubble selectable with the pointer: after the pointer rests 1 s on it
// (no mouse button held: a drag selecting text never shows it) a dashed outline shows; a click
// while it shows selects the bubble (a tinted background and the bar of action buttons); the
// outline fades 0.6 s after the pointer left. One chat's bubbles share one selection, so
// selecting one unselects another. The bar's ask button opens and closes the ask panel; every
// other button goes to the chat's handler (BubbleActions), which unselects the bubble.
// The view feeds pointer events in and draws the looks; the timers run on MainQueue.
// Owned by the bubble's view; main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sigc++/sigc++.h>

#include "hover/HoverAction.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class BubbleGrab {
public:
    static constexpr double restDelay = 1.0;   // seconds the pointer rests before the outline
    static constexpr double fadeDelay = 0.6;   // seconds after leaving before it goes
    static constexpr std::size_t tracedId = 12;

    // Pictures: one bubble shown as if the pointer rested on it, or as selected.
    struct Preview {
        std::string id;
        bool locked = false;
        bool operator==(const Preview&) const = default;
    };
    using Locked = Published<std::optional<std::string>>;

    // `locked` is the chat's one selection; `act` gets every action the grab does not handle;
    // `buttonHeld` says whether a mouse button is down now.
    BubbleGrab(std::string id, std::shared_ptr<Locked> locked, std::optional<Preview> preview,
               std::function<void(const HoverAction&)> act, std::function<bool()> buttonHeld);
    ~BubbleGrab();
    BubbleGrab(const BubbleGrab&) = delete;
    BubbleGrab& operator=(const BubbleGrab&) = delete;

    const std::string& id() const { return id_; }
    bool selected() const;
    bool resting() const;
    bool ghost() const { return ghost_.get(); }
    bool askOpen() const { return askOpen_.get(); }

    // Pointer events.
    void entered();
    void left();
    void clicked();         // anywhere on the bubble
    void outlineClicked();  // on the click catcher around a resting bubble
    // A button of the bar.
    void press(const HoverAction& action);
    // The ask panel closed by other means (Escape, a click outside).
    void askClosed() { askOpen_.set(false); }

    // Any change of the look (ghost, selection, ask panel).
    sigc::signal<void()> lookChanged;

private:
    std::string id12() const { return id_.substr(0, tracedId); }

    std::string id_;
    std::shared_ptr<Locked> locked_;
    std::optional<Preview> preview_;
    std::function<void(const HoverAction&)> act_;
    std::function<bool()> buttonHeld_;
    Published<bool> ghost_{false};
    Published<bool> askOpen_{false};
    Timer timer_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
