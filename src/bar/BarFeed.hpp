#pragma once
// BarFeed is what a bar view draws from and talks to: the content to show now, a notice when
// it may have changed, and the three ways the user acts on it (a click, typing into the secret
// field, the pointer over the bar's buttons). BarSource is the feed over the live application;
// tests and pictures may give a fixed one. Main thread.
#include <sigc++/sigc++.h>

#include <memory>
#include <string>

#include "bar/BarOp.hpp"
#include "bar/BarPiece.hpp"

namespace tarvish {

class BarFeed {
public:
    virtual ~BarFeed() = default;
    // What the bar shows now (computed on each call).
    virtual BarContent content() = 0;
    // A click.
    virtual void perform(const BarOp& op) = 0;
    // The secret field's text changed.
    virtual void setSecret(const std::string& text) = 0;
    // Drawn as a still picture: nothing on the bar runs by itself (an offer's countdown stands).
    virtual bool still() const { return false; }
    // Something the bar shows may have changed; the view asks for content() again.
    sigc::signal<void()> changed;
    // Expires with the feed: a delayed click checks it before it reaches the feed.
    std::weak_ptr<void> lifetime() const { return alive_; }

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tarvish
