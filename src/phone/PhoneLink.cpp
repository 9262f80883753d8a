#include "phone/PhoneLink.hpp"

namespace tarvish {

PhoneLink& PhoneLink::shared() {
    static PhoneLink link;
    return link;
}

// Until the phone work lands no phone is linked: no messages, nothing typed there.
std::vector<JSONValue> PhoneLink::chatMessages(const std::string&) { return {}; }
bool PhoneLink::sentFromPhone(const std::string&) { return false; }
void PhoneLink::start() {}

void PhonePairing::offerOnce() {}
void PhonePairing::show(std::optional<bool>) {}

Delivery Delivery::of(const JSONValue&) { return Delivery{true}; }

}  // namespace tarvish
