#include "guests/AddToChat.hpp"

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"

namespace tarvish::AddToChat {

namespace {
std::string listJson(const std::vector<std::string>& items) {
    JSONValue::Array list;
    for (const auto& s : items) list.emplace_back(s);
    return JSONValue(std::move(list)).json();
}
}  // namespace

std::vector<std::string> readyGuests() {
    std::vector<std::string> out;
    for (const char* who : mentionReady) {
        std::string p = Guest::provider(who);
        if (p == "claude" || GuestKeys::has(p)) out.push_back(who);
    }
    return out;
}

std::vector<Row> rows(const std::vector<std::string>& members) {
    std::vector<Row> out;
    auto answer = JSONValue::parse(appEngine().string("chatRoster", {listJson(members), listJson(readyGuests())}));
    const auto* items = answer ? answer->arrayItems() : nullptr;
    if (!items) return out;
    for (const auto& item : *items) {
        Row row;
        if (auto s = item.stringAt("who")) row.who = *s;
        if (auto s = item.stringAt("name")) row.name = *s;
        if (auto s = item.stringAt("dot")) row.dot = *s;
        if (auto s = item.stringAt("state")) row.state = *s;
        out.push_back(std::move(row));
    }
    return out;
}

std::string guestToAdd(const std::string& who) {
    if (who.find(':') != std::string::npos || who.rfind("claude", 0) == 0) return who;
    return Guest::who(who);
}

}  // namespace tarvish::AddToChat
