#pragma once
// Ask holds the ask table: the core script's hoverJobs answer (guest providers, the Claude
// models offered as guests, the ask panel's jobs and modes), read once per process. The guests
// read their providers and models from it, the ask panel its jobs and modes. Any
// thread once built; the first read calls the core script on the main thread (a worker's first
// read waits for it there).
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::Ask {

// The parsed hoverJobs answer; null when it does not parse.
const JSONValue& table();

struct Model {
    std::string id;
    std::string name;  // short display name
    std::string full;  // long display name
};
// The Claude models offered as guests: the table's "models", in order.
const std::vector<Model>& models();
std::vector<Model> modelsFrom(const JSONValue& table);

struct Job {
    std::string id;
    std::string label;
    bool operator==(const Job&) const = default;
};
// The ready-made questions of the ask panel: the table's "jobs", in order.
const std::vector<Job>& jobs();
std::vector<Job> jobsFrom(const JSONValue& table);

struct Mode {
    std::string id;
    std::string label;
    std::string shortLabel;  // the table's "short"
    bool operator==(const Mode&) const = default;
};
// How a guest sees the selection (with the chat, or the text alone): the table's "modes".
const std::vector<Mode>& modes();
std::vector<Mode> modesFrom(const JSONValue& table);

}  // namespace tarvish::Ask
