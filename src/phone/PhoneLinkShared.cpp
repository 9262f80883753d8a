// The application's one PhoneLink: its own listener and Avahi for the local phones, the keyring for the
// key, the maker's service for the relay, the context the application handed over for the messages.
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneMessages.hpp"
#include "phone/PhonePings.hpp"
#include "phone/PhoneRelay.hpp"
#include "platform/Paths.hpp"

namespace tarvish {

namespace {

std::weak_ptr<PhoneContext>& handedContext() {
    static std::weak_ptr<PhoneContext> context;
    return context;
}

// The configured "phoneServiceURL" when it is https (or http to the loopback address), else the
// first service base of the core script; none before the application handed its context over.
std::optional<std::string> serviceBase() {
    auto context = PhoneLink::context();
    if (!context) return std::nullopt;
    if (auto configured = context->settings.config().stringAt("phoneServiceURL"); configured && Http::isAllowedUrl(*configured))
        return configured;
    for (const auto& base : context->engine.serviceURLs())
        if (Http::isAllowedUrl(base)) return base;
    return std::nullopt;
}

}  // namespace

void PhoneLink::useContext(std::weak_ptr<PhoneContext> context) { handedContext() = std::move(context); }

std::shared_ptr<PhoneContext> PhoneLink::context() { return handedContext().lock(); }

PhonePings::Parts PhonePings::standardParts() {
    Parts parts;
    parts.base = serviceBase;
    parts.http = PhoneRelay::workerHttp();
    return parts;
}

PhoneLink& PhoneLink::shared() {
    static PhoneLink* link = [] {
        Parts parts;
        parts.host = PhoneHost::standard();
        parts.keyStore = [] { return linkKeyStore(); };
        parts.serviceBase = serviceBase;
        parts.http = PhoneRelay::workerHttp();
        parts.messages = phoneMessages([] { return PhoneLink::context(); });
        parts.computerName = [] { return PhoneFrames::computerName(); };
        parts.stateFolder = Paths::tarvishDir() + "/phone";
        return new PhoneLink(std::move(parts));
    }();
    return *link;
}

}  // namespace tarvish
