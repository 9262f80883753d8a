#include "phone/PhonePings.hpp"

#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"

namespace tarvish::PhonePings {

bool linked() {
    auto key = Defaults::shared().get("phoneKey");
    return key && key->string();
}

void send(const std::string& title, const std::string&, std::function<void(bool)> done) {
    trace("phone ping: " + title + " (no phone link in this build)");
    if (done) MainQueue::post([done = std::move(done)] { done(false); });
}

}  // namespace tarvish::PhonePings
