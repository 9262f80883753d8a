#include "phone/PhoneChatDelta.hpp"

#include <unordered_set>

#include "platform/Text.hpp"

namespace tarvish::PhoneChatDelta {

namespace {

// Characters of the text. Plain ASCII is one character a byte but for a CR LF pair, which is
// one; other text goes through the full grapheme rule.
std::size_t characters(const std::string& text) {
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return Text::count(text);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++pairs;
    }
    return text.size() - pairs;
}

}  // namespace

std::string key(const JSONValue& message) {
    const std::string *id = nullptr, *text = nullptr;
    if (const auto* members = message.objectItems()) {
        if (auto found = members->find("id"); found != members->end()) id = found->second.stringItem();
        if (auto found = members->find("text"); found != members->end()) text = found->second.stringItem();
    }
    std::string out = id ? *id : std::string();
    out += '#';
    out += std::to_string(text ? characters(*text) : 0);
    return out;
}

std::vector<std::string> keys(const JSONValue::Array& messages) {
    std::vector<std::string> out;
    out.reserve(messages.size());
    for (const auto& m : messages) out.push_back(key(m));
    return out;
}

std::string_view id(std::string_view key) {
    auto hash = key.rfind('#');
    return hash == std::string_view::npos ? key : key.substr(0, hash);
}

std::optional<std::vector<std::size_t>> toSend(const std::vector<std::string>& sent, const std::vector<std::string>& now) {
    if (sent.empty() || now.empty()) return std::nullopt;
    const std::string_view first = id(now.front());
    std::size_t k = 0;
    while (k < sent.size() && id(sent[k]) != first) ++k;
    if (k == sent.size()) return std::nullopt;
    const std::size_t kept = sent.size() - k;
    // A message the phone holds is gone from the end.
    if (now.size() < kept) return std::nullopt;
    // One gone from the middle, or the order changed.
    for (std::size_t i = 0; i < kept; ++i)
        if (id(sent[k + i]) != id(now[i])) return std::nullopt;
    const std::unordered_set<std::string_view> had(sent.begin(), sent.end());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!had.count(now[i])) out.push_back(i);
    return out;
}

}  // namespace tarvish::PhoneChatDelta
