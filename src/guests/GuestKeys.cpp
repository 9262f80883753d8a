#include "guests/GuestKeys.hpp"

namespace tarvish {

// No key is stored until the guests' work lands.
bool GuestKeys::has(const std::string&) { return false; }
std::vector<std::string> GuestKeys::selfCheck() { return {"The guest key store is not built yet."}; }

GuestKeyAsk::Panel GuestKeyAsk::panel;

std::vector<std::string> GuestKeyAsk::missing(const std::string& prompt) {
    return panel.missing ? panel.missing(prompt) : std::vector<std::string>{};
}

void GuestKeyAsk::show(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done) {
    if (panel.show) return panel.show(providers, std::move(done));
    if (done) done(providers);  // no panel yet: every provider counts as skipped
}

std::vector<std::string> GuestAPI::selfCheck() { return {"The guest API rules are not built yet."}; }

}  // namespace tarvish
