#pragma once
// CardSource is the feed of the card over one session's bar: it gathers CardInput from the bar
// controller (mode, running, error, secret, proposal, batch), the context the application hands
// it (its session's SessionContext: the tools and their status) and the core script (the action's page, the filled-in action), tells its view
// when any of them changed, carries the card's presses to the bar controller, and writes the
// card's edits back.
//
// An edit names the open item it was typed into (Card::key): it lands only while that same item
// (id and tool) is still open, so text typed into a card that is fading out never lands in the
// next action; edits to a proposal or a batch likewise land only while that proposal or batch
// is shown. Edits write the bar controller's state directly, never through its mode switch, so
// typing neither closes the sheet nor clears the error line.
//
// Owned by its view; holds the context and the controller weakly. Main thread.
#include <sigc++/sigc++.h>

#include <memory>
#include <string>
#include <vector>

#include "bar/CardModel.hpp"

namespace tarvish {

class SessionUI;
struct SessionContext;

class CardSource {
public:
    CardSource(std::weak_ptr<SessionContext> context, std::shared_ptr<SessionUI> ui);
    ~CardSource();
    CardSource(const CardSource&) = delete;
    CardSource& operator=(const CardSource&) = delete;

    CardInput input() const;
    Card card() const { return CardModel::build(input()); }
    std::shared_ptr<SessionUI> ui() const { return ui_.lock(); }
    // The open action's typed value (the sheet's description), or empty.
    std::string value(const std::string& name) const;

    // Something the card shows changed.
    sigc::signal<void()> changed;

    void press(CardOp op);

    // Edits of the card keyed `key`; dropped once another item (or nothing) is open.
    void setValue(const std::string& key, const std::string& name, const std::string& value);
    void setEnvName(const std::string& key, const std::string& value);
    void setPicker(const std::string& key, const std::string& picker, const std::string& value);
    void setSecret(const std::string& key, const std::string& value);
    void setScope(const std::string& key, const std::string& scope);
    void setPinned(const std::string& key, bool pinned);
    void setBatchItem(const std::string& key, const std::string& id, bool on);

    // The key of what the bar controller has open now (as Card::key would read).
    std::string openKey() const;

private:
    template <typename F>
    void editAction(const std::string& key, F change);

    std::weak_ptr<SessionContext> context_;
    std::weak_ptr<SessionUI> ui_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
