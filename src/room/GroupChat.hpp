#pragma once
// GroupChat makes the one prompt a guest gets when it answers inside a chat: the transcript's
// side of the conversation (claudeSide), the chat's earlier guest answers, this round's answers,
// what was shared with it and the chat's rolling summary go to the core script's groupRound as
// one state; the script writes the prompt. When the script says a new summary is due, it is
// made on the spot by Claude Haiku through the Claude Code command line (one job per chat at a
// time, under one lock), kept in "<stem>.summary.json", and the prompt is made again with it.
// prompt() runs on a worker: the store, the chat key and every script call hop to the main
// thread; the transcript read and the summarising run stay on the worker.
#include <mutex>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class Session;

namespace GroupChat {

constexpr const char* summaryModel = "claude-haiku-5-5";
constexpr size_t sideLines = 400;
// How much of the transcript's end is read for them: the lines that matter are the last ones,
// and a transcript may be of any size.
constexpr size_t sideTailBytes = 4 * 1024 * 1024;

// The prompt for the guest. Blocks while a summary it made due is written.
std::string prompt(const std::string& guest, const std::string& instruction, const std::string& selection,
                   const std::shared_ptr<Session>& session, const std::vector<AskedAnswer>& round);
// The user's and Claude's lines of the session's transcript ({who, text, at in ms}), the last 400
// of its last 4 MiB.
std::vector<JSONValue> claudeSide(const std::shared_ptr<Session>& session);
// The same from the transcript's text (pure; for tests and benchmarks).
std::vector<JSONValue> sideOf(const std::string& transcript);
// A stored answer as a line; an answer to a message sorts right after that message.
JSONValue entry(const AskedAnswer& answer, const std::vector<JSONValue>& side);

}  // namespace GroupChat
}  // namespace tarvish
