#pragma once
// SecretStore is our one door to the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret. Each item is a password found by two attributes, `service` and `account`, in the
// default collection. Every call is asynchronous: a locked keyring may ask the user to unlock
// it, and the main thread never waits for that. Completions run once, on the main thread.
// Values never reach a log line or an error text from here.
#include <functional>
#include <optional>
#include <string>

namespace tarvish::SecretStore {

struct Key {
    std::string service;
    std::string account;
};

// A failure of the Secret Service: its error code (for the user's sentence) and the
// library's own description (for the trace log; it never holds the value).
struct Failure {
    int code = 0;
    std::string detail;
};

// Stores `value` under the key, replacing the item of the same key when there is one.
void store(const Key& key, const std::string& label, const std::string& value,
           std::function<void(std::optional<Failure>)> done);

// The stored value, nullopt when there is no item (or the value is not UTF-8 text).
void lookup(const Key& key, std::function<void(std::optional<std::string> value, std::optional<Failure>)> done);

// Removes the item; no item is no failure.
void clear(const Key& key, std::function<void(std::optional<Failure>)> done);

}  // namespace tarvish::SecretStore
