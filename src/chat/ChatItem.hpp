#pragma once
// ChatItem is one chat entry: the user's message, Claude's reply, a group of work steps, a
// guest's answer or a note. A value type.
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "room/AskedAnswer.hpp"

namespace tarvish {

struct ChatItem {
    struct Step {
        std::string title;
        bool failed = false;
        bool operator==(const Step&) const = default;
    };
    struct You {
        std::string text;
        bool operator==(const You&) const = default;
    };
    struct Claude {
        std::string text;
        bool asksUser = false;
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
    std::optional<std::chrono::system_clock::time_point> at;
    bool operator==(const ChatItem&) const = default;
};

}  // namespace tarvish
