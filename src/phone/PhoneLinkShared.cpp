// The application's one PhoneLink: its own listener and Avahi for the local phones, the keyring for the
// key, the maker's service for the relay, the application state for the messages.
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneMessages.hpp"
#include "phone/PhonePings.hpp"
#include "phone/PhoneRelay.hpp"
#include "platform/Paths.hpp"

namespace tarvish {

namespace {

// The configured "phoneServiceURL" when it is https (or http to the loopback address), else the
// first service base of the core script.
std::optional<std::string> serviceBase() {
    auto& app = AppState::shared();
    if (auto configured = app.settings().config().stringAt("phoneServiceURL"); configured && Http::isAllowedUrl(*configured))
        return configured;
    for (const auto& base : app.engine().serviceURLs())
        if (Http::isAllowedUrl(base)) return base;
    return std::nullopt;
}

}  // namespace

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
        parts.messages = appPhoneMessages([]() -> AppState& { return AppState::shared(); });
        parts.computerName = [] { return PhoneFrames::computerName(); };
        parts.stateFolder = Paths::tarvishDir() + "/phone";
        return new PhoneLink(std::move(parts));
    }();
    return *link;
}

}  // namespace tarvish
