#pragma once
// SecretServiceStore keeps each provider's key as one item of the desktop keyring (the Secret
// Service: GNOME Keyring, KWallet): service "Tarvish Ask", account the provider id, label
// "Tarvish Ask: <provider>". Nothing ever prompts: a locked keyring makes the store unavailable
// and a locked item unreadable, every call gives up after a few seconds. Any thread; blocking.
#include <string>

#include "guests/KeyStore.hpp"

namespace tarvish {

class SecretServiceStore : public KeyStore {
public:
    explicit SecretServiceStore(std::string service = "Tarvish Ask") : service_(std::move(service)) {}
    std::string name() const override { return "keyring"; }
    KeyRead read(const std::string& provider) const override;
    bool write(const std::string& provider, const std::string& key) const override;
    bool erase(const std::string& provider) const override;

    enum class Availability { available, noService, noDefaultCollection, locked };
    // A service answers, its default collection exists unlocked, and a probe item can be written.
    Availability availability() const;
    bool available() const { return availability() == Availability::available; }
    // "available", or "not available (no Secret Service | no default collection | default
    // collection locked)".
    static std::string describe(Availability a);

private:
    std::string service_;
};

}  // namespace tarvish
