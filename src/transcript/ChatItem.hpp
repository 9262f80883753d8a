#pragma once
// ChatItem is one chat entry: the user's message, Claude's reply, a group of work steps, a
// guest's answer or a note. A value type, compared over all fields and identified by `id`.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transcript/AskedAnswer.hpp"

namespace tarvish {

struct ChatItem {
    using Date = std::chrono::system_clock::time_point;

    // One step of a work group: a tool use or a thought.
    struct Step {
        std::string id;      // the tool use's (or thought's) block id
        std::string title;   // one short line ("Ran ls", "Thought it through")
        std::string detail;  // the result text or the thought, at most 1,200 characters
        bool failed = false; // the result was an error that counts as a failure
        bool operator==(const Step&) const = default;
    };
    struct You {
        std::string text;
        bool operator==(const You&) const = default;
    };
    struct Claude {
        std::string text;
        bool asks = false;  // this text ends a turn and asks the user something
        bool operator==(const Claude&) const = default;
    };
    struct Work {
        std::vector<Step> steps;
        bool operator==(const Work&) const = default;
    };
    struct Note {
        std::string text;
        bool operator==(const Note&) const = default;
    };
    using Kind = std::variant<You, Claude, Work, AskedAnswer, Note>;

    std::string id;
    Kind kind;
    std::optional<Date> at;
    bool operator==(const ChatItem&) const = default;
};

}  // namespace tarvish
