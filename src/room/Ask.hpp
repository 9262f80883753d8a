#pragma once
// Ask holds the ask table: the core script's hoverJobs answer (guest providers, the Claude
// models offered as guests), read once per process. This is the part the guest layer needs;
// the asking work fills in the rest. Any thread once built; the first read calls the core
// script on the main thread (a worker's first read waits for it there).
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

}  // namespace tarvish::Ask
