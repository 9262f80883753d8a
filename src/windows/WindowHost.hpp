#pragma once
// WindowHost is what the main window's views ask the application to make: a session's bar feed
// and the card over its bar, a session of the application (the pictures' samples) taken into the table with a bar controller of its own, and the bubbles
// switch, which also redraws every terminal's bubbles. The application implements it
// (app/AppWindowHost); tests of the views use the application's. Main thread.
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class BarFeed;
class CardSource;
class Session;
class SessionUI;

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // What a session's bar draws from and acts on (stacked: a vertical card; still: a picture).
    virtual std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI> ui, bool stacked, bool still) = 0;
    // What the card over a session's bar draws from and acts on.
    virtual std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI> ui) = 0;
    // A session of the application, neither configured nor adopted.
    virtual std::shared_ptr<Session> makeSession(const std::string& id, const std::string& project) = 0;
    // Takes the session into the table with a bar controller of its own; nothing starts.
    virtual std::shared_ptr<SessionUI> adoptWithBar(std::shared_ptr<Session> session) = 0;
    // Shows the chat as bubbles over the terminals, or not; every terminal redraws its bubbles.
    virtual void setBubbles(bool on) = 0;
};

}  // namespace tarvish
