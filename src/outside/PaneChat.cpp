#include "outside/PaneChat.hpp"

#include <cctype>

#include "outside/TerminalWatch.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"

namespace tarvish::PaneChat {

namespace {

constexpr std::size_t maxSessionFileBytes = 1u << 16;

bool isSessionId(const std::string& id) {
    if (id.size() != 36) return false;
    for (char c : id)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

}  // namespace

std::optional<Chat> fromSessionFile(const std::string& text) {
    auto value = JSONValue::parse(text);
    if (!value || !value->isObject()) return std::nullopt;
    const std::string id = value->stringOr("sessionId");
    if (!isSessionId(id)) return std::nullopt;
    std::string cwd = value->stringOr("cwd");
    if (cwd.empty() || cwd[0] != '/') cwd.clear();
    return Chat{id, cwd};
}

std::optional<Chat> on(const std::string& tty, const std::optional<std::string>& claudeDir) {
    auto pid = TerminalWatch::claudeOn(tty);
    if (!pid) return std::nullopt;
    const std::string file = claudeDir.value_or(Paths::home() + "/.claude") + "/sessions/" + std::to_string(*pid) + ".json";
    auto read = SafeFile::read(file, maxSessionFileBytes, SafeFile::Links::refuse);
    if (!read.ok()) return std::nullopt;
    return fromSessionFile(read.bytes);
}

}  // namespace tarvish::PaneChat
