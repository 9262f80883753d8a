#include "phone/PhoneLink.hpp"

#include <algorithm>
#include <cctype>

#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {

constexpr double phoneWindowSeconds = 60;

std::string folded(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

PhoneLink& PhoneLink::shared() {
    static PhoneLink link;
    return link;
}

// Until the phone work lands no phone is linked: no messages, nothing typed there.
std::vector<JSONValue> PhoneLink::chatMessages(const std::string&) { return {}; }

bool PhoneLink::sentFromPhone(const std::string& prompt) {
    const double now = MainQueue::now();
    std::erase_if(typed_, [now](const auto& entry) { return now - entry.second > phoneWindowSeconds; });
    const std::string words = folded(prompt);
    return std::any_of(typed_.begin(), typed_.end(), [&](const auto& entry) { return entry.first == words; });
}

void PhoneLink::typedOnPhone(const std::string& text) { typed_.emplace_back(folded(text), MainQueue::now()); }
void PhoneLink::start() {}

void PhonePairing::offerOnce() {}
void PhonePairing::show(std::optional<bool>) {}

Delivery Delivery::of(const JSONValue&) { return Delivery{true}; }

}  // namespace tarvish
