#pragma once
// RoomLook decides what the chat's room views show, so that the widgets only draw it: the row of
// the guests in the chat, the chip of a guest with its hand up, the chip of a guest offering to
// leave, the line of one share and the sheet listing its parts. Pure functions over the stores
// and the core script; main thread.
#include <optional>
#include <string>
#include <vector>

#include "transcript/AskedAnswer.hpp"
#include "transcript/SharedPart.hpp"

namespace tarvish {

class CoreEngine;

namespace RoomLook {

inline constexpr const char* roomLead = "In the chat:";
inline constexpr const char* writingMark = "writing\u2026";
inline constexpr const char* leaveLabel = "Leave";
inline constexpr const char* unknownDot = "#E8C547";

// One guest of the room row, in the room's order.
struct Member {
    std::string id;        // the room name; what Leave is called with
    std::string name;      // the full name
    std::string dot;       // hex colour
    bool writing = false;
    std::string leaveTip;  // "<short name> leaves the chat"
    bool operator==(const Member&) const = default;
};
// Nobody: the row is not drawn.
std::vector<Member> members(const std::string& chatKey);

// A chip drawn in place of a guest's answer.
struct Chip {
    std::string dot, fill, label, chip;  // hex colours: dot, capsule fill (drawn at 75 %), lead text, buttons
    std::string lead;                    // in the label colour, semibold
    std::string text;                    // after the lead, in white
    std::vector<std::string> buttons;    // in order
    std::optional<std::string> tip;      // the first button's tooltip
    bool operator==(const Chip&) const = default;
};
Chip hand(const AskedAnswer& answer);
Chip leave(const AskedAnswer& answer);

// --- Shares ---

// Pieces of the text split at each line feed, empty ones counted.
size_t lineCount(const std::string& text);
// The share line's second row: the note of a group of exactly one part, when it has one.
std::optional<std::string> lineNote(const std::vector<SharedPart>& parts);
// "Show what was shared" while there is something to show.
std::optional<std::string> lineTip(const std::vector<SharedPart>& parts);

// One part's block in the sheet.
struct Block {
    std::optional<std::string> label;  // "<script's label> · N lines", for a path or a group of several
    std::string text;                  // with "\n(cut at line N)" when the part was cut
    bool operator==(const Block&) const = default;
};
struct Sheet {
    std::string headline;              // the script's line for the group
    std::optional<std::string> note;   // as lineNote
    std::vector<Block> blocks;
    bool operator==(const Sheet&) const = default;
};
Sheet sheet(const std::vector<SharedPart>& parts, CoreEngine& engine);
std::string partLabel(const SharedPart& part, CoreEngine& engine);
// The script's line for a group of parts.
std::string groupLine(const std::vector<SharedPart>& parts, CoreEngine& engine);

}  // namespace RoomLook
}  // namespace tarvish
