#include <algorithm>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"

namespace tarvish {

std::vector<std::string> GuestKeyAsk::missing(const std::string& prompt) {
    if (panel.missing) return panel.missing(prompt);
    auto found = JSONValue::parse(appEngine().string("guestMentions", {prompt}));
    std::vector<std::string> out;
    auto guests = found ? (*found)["guests"] : std::nullopt;
    if (!guests || !guests->arrayItems()) return out;
    for (const auto& g : *guests->arrayItems()) {
        auto who = g.string();
        if (!who) continue;
        std::string p = Guest::provider(*who);
        auto row = Guest::info(p);
        if (!row || !row->api || GuestKeys::has(p)) continue;
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

}  // namespace tarvish
