#include "sessions/Modes.hpp"

#include <glib.h>
#include <unistd.h>

#include <cctype>

#include "app/Paths.hpp"

namespace tarvish::Modes {

namespace {

std::map<std::string, std::vector<HeldMessage>>& heldBySession() {
    static std::map<std::string, std::vector<HeldMessage>> held;
    return held;
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string flagPath(const std::string& sessionId) {
    std::string safe;
    for (char c : sessionId)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') safe += c;
    return Paths::runDir() + "/listen-" + safe;
}

bool listening(const std::string& sessionId) { return ::access(flagPath(sessionId).c_str(), F_OK) == 0; }

void hold(const std::string& sessionId, const std::string& text) {
    std::string t = trimmed(text);
    if (t.empty()) return;
    char* uuid = g_uuid_string_random();
    heldBySession()[sessionId].push_back({std::string("listen-") + uuid, t, std::chrono::system_clock::now()});
    g_free(uuid);
}

std::vector<HeldMessage> held(const std::string& sessionId) {
    auto found = heldBySession().find(sessionId);
    return found == heldBySession().end() ? std::vector<HeldMessage>{} : found->second;
}

}  // namespace tarvish::Modes
