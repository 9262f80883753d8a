#pragma once
// Guest names the guest models: their providers, display names and colours. This is the part
// the central state and the socket need; the guests' work fills in the models. Any thread.
#include <string>
#include <vector>

namespace tarvish {

struct GuestProvider {
    std::string id;
    std::string name;
    std::string maker;
    bool api = false;  // reached over an HTTP API
    bool operator==(const GuestProvider&) const = default;
};

namespace Guest {

const std::vector<GuestProvider>& providers();
// The provider of a guest identifier: the text before ":"; "codex" is "chatgpt"; an API
// provider keeps its id; anything else is "claude".
std::string provider(const std::string& guest);
// The short display name.
std::string name(const std::string& guest);

}  // namespace Guest
}  // namespace tarvish
