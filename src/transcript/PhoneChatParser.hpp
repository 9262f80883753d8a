#pragma once
// PhoneChatParser turns Claude Code's transcript lines, fed in file order, into the phone's chat:
// the user's messages, Claude's replies (one message per reply, its text growing as more lines
// of the reply come) and the prompts Claude Code holds in its queue. Only conversation text; no
// tool steps. Each message is a JSON object with "id", "role", "text" and, but for queued ones,
// "at" (the record's timestamp as written).
//
// Ids: a user message is its record's uuid, else "line-<n>"; a reply is Claude's message id
// (shared by every line of the reply); a queued prompt is "queued-held-<n>", n being the line of
// its enqueue record. Line numbers count every line fed or skipped, empty ones included, so the
// same file read whole or in pieces gives the same ids.
//
// A plain value with no lock; PhoneChatCache keeps one per transcript under its own lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "transcript/ChatLog.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class PhoneChatParser {
public:
    // Past this many messages the oldest are dropped, down to the last `keptAfterTrim`.
    static constexpr std::size_t trimAbove = 1200;
    static constexpr std::size_t keptAfterTrim = 600;

    // One line (without its line end) and its number; then the trimming rule.
    void feed(std::string_view line, std::int64_t lineNo);
    // The messages parsed so far, then one queued message per held prompt.
    JSONValue::Array withHeld() const;

    const JSONValue::Array& out() const { return out_; }
    const std::vector<ChatLog::Parser::Held>& held() const { return held_; }
    std::size_t dropped() const { return dropped_; }

    // A whole transcript at once: every line counted, empty ones too.
    static JSONValue::Array transcriptMessages(std::string_view text);

private:
    void feedLine(std::string_view line, std::int64_t lineNo);
    void trim();

    JSONValue::Array out_;
    std::vector<ChatLog::Parser::Held> held_;
    // Reply id → absolute position (index in out_ plus dropped_); every value is in
    // [dropped_, dropped_ + out_.size()).
    std::unordered_map<std::string, std::size_t> assistantIndex_;
    std::size_t dropped_ = 0;
};

}  // namespace tarvish
