#include "phone/PhoneLink.hpp"

#include <algorithm>
#include <cctype>

#include "chat/ChatLogCache.hpp"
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

// Until the phone work lands the messages are the user's and Claude's texts of the transcript,
// through the shared cache (the same reading the chat does).
std::vector<JSONValue> PhoneLink::chatMessages(const std::string&, const std::optional<std::string>& transcript) {
    if (!transcript) return {};
    auto never = [](const std::string&) { return false; };
    std::vector<JSONValue> out;
    for (const auto& item : ChatLogCache::shared().items(*transcript, never, never)) {
        if (const auto* you = std::get_if<ChatItem::You>(&item.kind))
            out.push_back(JSONValue::object({{"role", JSONValue("user")}, {"text", JSONValue(you->text)}}));
        else if (const auto* claude = std::get_if<ChatItem::Claude>(&item.kind))
            out.push_back(JSONValue::object({{"role", JSONValue("assistant")}, {"text", JSONValue(claude->text)}}));
    }
    return out;
}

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
