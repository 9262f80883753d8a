#pragma once
// AskedAnswer is one question put to a guest and its answer, as a chat keeps it. A value type;
// the stored form is a JSON object of the field names (json(), from()).
#include <chrono>
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct AskedAnswer {
    std::string id;     // a lower-case UUID; the record's identity
    std::string who;    // the guest: "provider:model" for an API guest, the model id for a Claude guest
    std::string job;    // the ask job ("ask" for mentions and room turns)
    std::string mode;   // "context" or "fresh"
    std::string about;  // what was asked about, in a few words
    std::string answer; // empty while pending; the failure words when failed
    bool pending = false;
    bool failed = false;  // never both pending and failed
    std::chrono::system_clock::time_point at;  // when the question was put
    std::optional<std::string> after;          // the chat item the answer follows
    std::optional<std::string> question;       // the user's question; none when empty
    std::optional<std::string> problem;        // why it failed: "key", "keychain", "other", a provider's word
    std::optional<std::string> hint;
    std::optional<bool> sentToClaude;
    std::optional<std::string> forPrompt;  // the user's message it answers
    std::optional<std::string> say;        // a room turn: "pass", "leave", "hand", "spoke", "leaveDone"
    std::optional<std::string> handLine;   // with say "hand": the line the guest wants to add
    std::optional<bool> leaveOffer;        // true while the answer offers to leave the room
    bool operator==(const AskedAnswer&) const = default;

    // A guest's answer, given, to a question about the chat (job "ask", mode "context"): the form
    // the built-in checks and pictures build their samples in.
    static AskedAnswer contextAnswer(std::string id, std::string who, std::string answer,
                                     std::chrono::system_clock::time_point at, std::string about = {});

    // The nine first fields always, the optional ones when present; `at` to the whole second.
    JSONValue json() const;
    // None when a required field is missing or of another type, or `at` is not a date-time to
    // the whole second.
    static std::optional<AskedAnswer> from(const JSONValue& object);
};

}  // namespace tarvish
