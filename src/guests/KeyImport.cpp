#include "guests/KeyImport.hpp"

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Text.hpp"

namespace tarvish::KeyImport {

std::string firstSentence(const std::string& message) {
    std::string out = message;
    size_t start = 0;
    while (start < message.size()) {
        size_t dot = message.find('.', start);
        size_t end = dot == std::string::npos ? message.size() : dot;
        if (end > start) {
            out = message.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (out.rfind("That ", 0) == 0) out = out.substr(5);
    return out;
}

int run(const std::string& provider, const std::string& input, std::ostream& out) {
    bool known = false;
    for (const auto& p : Guest::apiProviders()) known = known || p.id == provider;
    if (!known) {
        out << "unknown provider (use chatgpt, grok or gemini)" << std::endl;
        return 64;
    }
    const std::string pasted = Text::isValidUtf8(input) ? input : std::string();
    auto cleaned = JSONValue::parse(appEngine().string("guestCleanKey", {provider, pasted}));
    std::string message = "Nothing to save.";
    if (cleaned) {
        auto key = cleaned->stringAt("key");
        if (key && !key->empty()) {
            if (auto saved = GuestKeys::set(provider, *key); !saved) {
                out << "error: " << saved.error().message << std::endl;
                return 1;
            }
            out << "saved" << std::endl;
            return 0;
        }
        if (auto words = cleaned->stringAt("words")) message = *words;
    }
    out << firstSentence(message) << std::endl;
    return 1;
}

}  // namespace tarvish::KeyImport
