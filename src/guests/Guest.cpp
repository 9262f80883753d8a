#include "guests/Guest.hpp"

namespace tarvish::Guest {

const std::vector<GuestProvider>& providers() {
    static const std::vector<GuestProvider> table = {
        {"chatgpt", "ChatGPT", "OpenAI", true},
        {"grok", "Grok", "xAI", true},
        {"gemini", "Gemini", "Google", true},
        {"claude", "Claude", "Anthropic", false},
    };
    return table;
}

std::string provider(const std::string& guest) {
    std::string p = guest.substr(0, guest.find(':'));
    if (p == "codex") p = "chatgpt";
    for (const auto& known : providers())
        if (known.id == p && known.api) return p;
    return "claude";
}

std::string name(const std::string& guest) {
    std::string p = provider(guest);
    if (p == "claude") return "Claude";
    for (const auto& known : providers())
        if (known.id == p) return known.name;
    return p;
}

}  // namespace tarvish::Guest
