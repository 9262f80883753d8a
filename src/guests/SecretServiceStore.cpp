#include "guests/SecretServiceStore.hpp"

#include <glib.h>

#include "platform/SecretStore.hpp"

namespace tarvish {
namespace {

using SecretStore::Sync::State;

int32_t statusOf(State s) {
    switch (s) {
        case State::locked: return KeyStatus::locked;
        case State::noService:
        case State::noDefaultCollection: return KeyStatus::noService;
        case State::timedOut: return KeyStatus::timedOut;
        default: return KeyStatus::failed;
    }
}

}  // namespace

KeyRead SecretServiceStore::read(const std::string& provider) const {
    auto found = SecretStore::Sync::lookup({service_, provider});
    if (found.state != State::ok) return KeyRead::unreadable(statusOf(found.state));
    if (!found.found) return KeyRead::none();
    if (!found.value) return KeyRead::unreadable(0);
    std::string key = trimKey(*found.value);
    if (key.empty()) return KeyRead::none();
    return KeyRead::found(std::move(key));
}

bool SecretServiceStore::write(const std::string& provider, const std::string& key) const {
    return SecretStore::Sync::store({service_, provider}, service_ + ": " + provider, key) == State::ok;
}

bool SecretServiceStore::erase(const std::string& provider) const {
    return SecretStore::Sync::clear({service_, provider}) == State::ok;
}

SecretServiceStore::Availability SecretServiceStore::availability() const {
    switch (SecretStore::Sync::availability()) {
        case State::ok: break;
        case State::noDefaultCollection: return Availability::noDefaultCollection;
        case State::locked: return Availability::locked;
        default: return Availability::noService;
    }
    gchar* uuid = g_uuid_string_random();
    std::string account = std::string("availability-check-") + uuid;
    g_free(uuid);
    bool ok = write(account, "probe");
    erase(account);
    return ok ? Availability::available : Availability::noService;
}

std::string SecretServiceStore::describe(Availability a) {
    switch (a) {
        case Availability::available: return "available";
        case Availability::noService: return "not available (no Secret Service)";
        case Availability::noDefaultCollection: return "not available (no default collection)";
        case Availability::locked: return "not available (default collection locked)";
    }
    return "not available";
}

}  // namespace tarvish
