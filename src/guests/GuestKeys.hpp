#pragma once
// GuestKeys is the store of the guests' keys; GuestKeyAsk asks the user for missing ones. This
// is the part the central state and the socket need; the guests' work fills in the keyring
// store and the add-a-key panel. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace tarvish {

namespace GuestKeys {
// True when a usable key for the provider is saved.
bool has(const std::string& provider);
std::vector<std::string> selfCheck();
}  // namespace GuestKeys

namespace GuestKeyAsk {
// The API providers the prompt @mentions that have no saved key.
std::vector<std::string> missing(const std::string& prompt);
// Asks for the keys; done gets the providers the user skipped.
void show(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done);

// Until the guests' work lands its panel, a test stands in for it here: when set, missing() and
// show() use these.
struct Panel {
    std::function<std::vector<std::string>(const std::string& prompt)> missing;
    std::function<void(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done)> show;
};
extern Panel panel;
}  // namespace GuestKeyAsk

namespace GuestAPI {
std::vector<std::string> selfCheck();
}

}  // namespace tarvish
