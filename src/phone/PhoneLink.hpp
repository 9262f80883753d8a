#pragma once
// PhoneLink links the companion phone app. This is the part the central state and the socket
// need: the link is off, nothing was typed on a phone. The phone work fills it in. Main thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

class PhoneLink {
public:
    static PhoneLink& shared();
    // The session's chat messages as the phone sees them (records with `role` and `text`), read
    // from its transcript (none when it has none yet).
    std::vector<JSONValue> chatMessages(const std::string& sessionId, const std::optional<std::string>& transcript);
    // The same words (runs of white space compared as one blank) were typed on the phone within
    // the last 60 seconds (MainQueue::now()); older entries are dropped on the way.
    bool sentFromPhone(const std::string& prompt);
    // Notes a message the phone typed into a session.
    void typedOnPhone(const std::string& text);
    // Switches the link on.
    void start();

private:
    std::vector<std::pair<std::string, double>> typed_;  // the words, blanks folded; when typed
};

namespace PhonePairing {
void offerOnce();
void show(std::optional<bool> pairing = std::nullopt);
}  // namespace PhonePairing

// How a bar item can be acted on from the phone; the bar request reads only macOnly.
struct Delivery {
    bool macOnly = true;
    static Delivery of(const JSONValue& item);
};

}  // namespace tarvish
