#pragma once
// AskedAnswer is one asked or answered item of a chat: a guest asked by the user or by the
// group chat, and its answer. A value type.
#include <chrono>
#include <optional>
#include <string>

namespace tarvish {

struct AskedAnswer {
    std::string id;        // a lower-case UUID
    std::string who;       // the guest identifier
    std::string job;       // "ask", ...
    std::string mode;      // "context", ...
    std::string about;
    std::string question;
    std::string answer;
    bool pending = false;
    bool failed = false;
    std::chrono::system_clock::time_point at;
    std::optional<bool> sentToClaude;
    bool operator==(const AskedAnswer&) const = default;
};

}  // namespace tarvish
