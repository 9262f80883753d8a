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

// Blocking calls for worker threads (and the checks), built so that nothing can ever prompt:
// each call works on a fresh connection to the service under a private main context, gives up
// after syncTimeoutSeconds, writes only into a default collection that is already unlocked, and
// reads and deletes only items that are unlocked. (On a locked collection libsecret's simple
// password calls start the unlock prompter: with a display it waits for the user, without one it
// answers "no item", which would read as a missing key.) Any thread.
namespace tarvish::SecretStore::Sync {

constexpr double syncTimeoutSeconds = 5;

enum class State {
    ok,                   // the service answers and its default collection is unlocked
    noService,            // no session bus, or nothing serves org.freedesktop.secrets
    noDefaultCollection,  // the service has no default collection
    locked,               // the default collection (or the item) is locked
    timedOut,             // no answer within syncTimeoutSeconds
    failed,               // any other error of the service
};

// Whether items can be written and read without a prompt.
State availability();

struct Lookup {
    State state = State::ok;  // ok: found or missing
    bool found = false;
    std::optional<std::string> value;  // the secret when found and UTF-8 text
};
Lookup lookup(const Key& key);

// Stores or replaces the item; ok only when the item was written.
State store(const Key& key, const std::string& label, const std::string& value);

// Removes every unlocked item of the key; no item is ok.
State clear(const Key& key);

}  // namespace tarvish::SecretStore::Sync
