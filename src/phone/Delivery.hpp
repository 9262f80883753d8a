#pragma once
// Delivery decides, from a bar item's action alone, how the phone acts on it: run it on the
// computer, copy a text, view a page or file, type a key, or pick one of several answers; and
// whether it is for the computer only (then the phone is not shown it). The bar and to-do
// messages carry it as fields, the pushes take their category from it, the dispatcher carries
// taps out by it. Computed afresh each time. Main thread (a copy of a file asks the core script).
#include <optional>
#include <set>
#include <string>

#include "core/BarItem.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

struct PhoneContext;
class SessionTable;

struct Delivery {
    enum class Tap { run, copy, view, key, answer };

    Tap tap = Tap::run;
    bool macOnly = false;
    bool unlock = false;
    bool allow = false;
    std::optional<std::string> copy;
    std::optional<std::string> keyName;
    std::optional<std::string> keyHelp;
    bool operator==(const Delivery&) const = default;

    // `kind` is the card's (a takeover's kind), `choices` the number of items on it (1 for a
    // lone item), `session` the tab whose project a file copy is read from. The privacy
    // rule and the tabs are the context's table; a file copy asks its engine.
    static Delivery of(const BarItem& item, const std::optional<std::string>& kind, int choices,
                       const std::optional<std::string>& session, PhoneContext& context);
    // The wire form; a push leaves out a copy text of more than 1,500 characters.
    JSONValue fields(bool forPush) const;
    std::string category() const;
    static const std::set<std::string>& categories();

    // An http(s) address on the internet, not on this computer or its local network.
    static bool phoneCanReach(const std::string& url);
    // A file the artifact sheet shows, of 340,000 bytes or less.
    static bool phoneCanSee(const std::string& path, const SessionTable& table);

    static std::string tapName(Tap tap);
    static std::optional<Tap> tapNamed(const std::string& name);

    static constexpr size_t maxSeeBytes = 340000;
    static constexpr size_t maxPushCopy = 1500;  // characters
};

}  // namespace tarvish
