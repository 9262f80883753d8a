#pragma once
// The activity monitor's picture of one moment: the Claudes (one per terminal session where
// Claude Code has been active), each with the helper agents it started and the processes it left
// under its terminal, and the counts behind the bar's pill. The core script computes the tree and
// answers JSON text; a snapshot is read whole or not at all (one bad field anywhere loses it, and
// the caller falls back to the empty snapshot). Immutable values; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

// One tool call: the tool's name and its input as Claude Code logged it.
struct ActivityStep {
    std::string tool;
    JSONValue input;

    static std::optional<ActivityStep> decode(const JSONValue& value);
    std::string json() const;
    bool operator==(const ActivityStep&) const = default;
};

struct ActivityHelper {
    std::string id;  // the agent id of its log file agent-<id>.jsonl
    std::string description;
    double perMin = 0;
    double total = 0;
    std::vector<double> spark;
    bool looping = false;
    long long repeats = 0;
    bool stopped = false;  // the user stopped it; the gate hands its tool calls to the script
    std::optional<ActivityStep> step;

    static std::optional<ActivityHelper> decode(const JSONValue& value);
    std::string json() const;
    bool operator==(const ActivityHelper&) const = default;
};

// One process (or process group) a Claude started from its terminal.
struct ActivityProc {
    std::string key;     // what stop, block and the explainer refer to
    std::string claude;  // the id of the Claude it belongs to
    std::string command;
    std::string shortCommand;  // "short" in JSON
    std::string rule;          // Claude Code's permission rule for the command, "Bash(npx vitest:*)"
    double cpu = 0;
    double memMB = 0;
    double ageSec = 0;
    std::string status;  // "running", "hard", "left" or "stopped"
    long long alive = 0;
    bool blocked = false;

    static std::optional<ActivityProc> decode(const JSONValue& value);
    std::string json() const;
    bool operator==(const ActivityProc&) const = default;
};

struct ActivityClaude {
    std::string id;  // the tab's session id
    std::string name;
    bool active = false;
    bool working = false;  // active and inside a turn: a prompt was sent, the turn has not ended
    std::optional<ActivityStep> step;
    double perMin = 0;
    double total = 0;
    std::vector<double> spark;
    bool runaway = false;
    std::vector<ActivityHelper> helpers;
    std::vector<ActivityProc> procs;

    static std::optional<ActivityClaude> decode(const JSONValue& value);
    std::string json() const;
    bool operator==(const ActivityClaude&) const = default;
};

struct ActivityCounts {
    long long claudes = 0;
    long long helpers = 0;
    long long left = 0;
    long long hard = 0;
    long long looping = 0;

    static std::optional<ActivityCounts> decode(const JSONValue& value);
    std::string json() const;
    bool operator==(const ActivityCounts&) const = default;
};

struct ActivitySnapshot {
    std::vector<ActivityClaude> claudes;
    ActivityCounts counts;

    static std::optional<ActivitySnapshot> decode(const JSONValue& value);
    // None for text that is not JSON or does not decode.
    static std::optional<ActivitySnapshot> decodeText(std::string_view text);
    std::string json() const;
    bool operator==(const ActivitySnapshot&) const = default;

    static const ActivitySnapshot& empty();
    // The fixed picture that --render-activity draws without a running monitor.
    static const ActivitySnapshot& sample();
};

// A question the monitor raises on a session's bar.
struct ActivityAsk {
    std::string key;
    std::string claude;
    std::string kind;  // "left" concerns processes left running
    std::string question;
    std::string cta;
    std::string other;
    std::vector<std::string> keys;

    static std::optional<ActivityAsk> decode(const JSONValue& value);
    static std::optional<ActivityAsk> decodeText(std::string_view text);
    std::string json() const;
};

}  // namespace tarvish
