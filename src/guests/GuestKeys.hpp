#pragma once
// GuestKeys is the one front to the guests' keys: it chooses the store once per process (the
// desktop keyring when a Secret Service answers with a default collection, locked or not, with
// sealed files for what a locked keyring cannot take, the newest key winning; else the sealed
// files alone, protected only by the data folder's permissions), holds one lock around every
// store call, remembers what it read, and tells the main thread when a key was saved or
// removed. Any thread; store calls block (start() warms the cache on Background).
//
// GuestKeyAsk asks the user for missing keys when a prompt @mentions guests without one.
#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guests/KeyStore.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

namespace GuestKeys {

// Saves a key (trimmed). "Paste a key first." for blanks; "Couldn't save the key." when the
// store refuses it.
Status set(const std::string& provider, const std::string& key);
KeyRead read(const std::string& provider);
// Whether a usable key is saved (an unreadable one counts as none).
bool has(const std::string& provider);
// Deletes the key and forgets the provider's models.
void remove(const std::string& provider);
// The last 4 characters of a saved key longer than 4, for the keys window.
std::optional<std::string> tail(const std::string& provider);

// Emitted on the main thread with the provider id after a key was saved or removed.
sigc::signal<void(std::string)>& changed();

// The store in use, chosen on first use.
std::shared_ptr<const KeyStore> store();
// Whether the keys live in the desktop keyring (false: in sealed files only).
bool keyringInUse();
// Chooses the store and reads every API provider's key once, on Background.
void start();
// Tests: use this store from now on, with an empty cache.
void useStore(std::shared_ptr<const KeyStore> store);

// Picture tables, read only in picture mode.
extern std::optional<std::map<std::string, bool>> picture;
extern std::optional<std::map<std::string, std::string>> pictureTail;

// The key store check: round trips through the stores; broken rules as sentences.
std::vector<std::string> selfCheck();

}  // namespace GuestKeys

namespace GuestKeyAsk {
// The API providers the prompt @mentions that have no saved key.
std::vector<std::string> missing(const std::string& prompt);
// Asks for the keys; done gets the providers still without a key, at most once.
void show(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done);

// The panel lives with the views; they register it here (and tests a stand-in). Without one,
// show() reports every provider as skipped.
struct Panel {
    std::function<std::vector<std::string>(const std::string& prompt)> missing;
    std::function<void(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done)> show;
};
extern Panel panel;
}  // namespace GuestKeyAsk

}  // namespace tarvish
