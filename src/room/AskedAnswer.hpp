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
    std::optional<std::string> after;      // the id of the chat item the answer follows
    std::optional<std::string> forPrompt;  // the user's message it answers
    std::optional<std::string> say;        // the room-turn outcome: "pass", "hand", "spoke", "leave", "leaveDone"
    std::optional<bool> leaveOffer;
    bool operator==(const AskedAnswer&) const = default;
};

}  // namespace tarvish
