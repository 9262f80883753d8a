#pragma once
// GridPicture holds what the still grid picture shows: four sample sessions (their terminal
// text, bar items, cards and dialogs), how many panes a requested count draws and at what size,
// and the colours a still terminal gives its lines. The drawing itself is in
// windows/views/GridPictureView. Pure data and rules; any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/BarItem.hpp"
#include "core/Takeover.hpp"

namespace tarvish::GridPicture {

struct Sample {
    std::string folder;               // the project folder's name, under sampleRoot
    std::vector<std::string> lines;   // the terminal lines, top to bottom
    bool claude = false;              // Claude Code runs in the pane
    std::optional<Takeover> takeover; // the card over the pane's bar
    std::vector<BarItem> pinned;
    std::vector<BarItem> contextual;
    std::vector<std::string> dialog;  // a permission dialog under the lines; empty for none
};

inline constexpr const char* sampleRoot = "/Users/you/Projects/";
inline constexpr const char* idPrefix = "picture-";

// A sample bar item with one action field, read by the bar's own decoder (source "picture"). The
// data is fixed: a decoding failure is a fault in the caller and stops the process.
BarItem item(const char* key, const char* label, const char* icon, const char* type, const char* field,
             const char* value, const char* kind);
// A sample takeover with an empty title.
Takeover takeover(const char* id, const char* kind, const char* detail, const char* question, const char* cta,
                  std::vector<BarItem> items);

// The four samples, in the order the panes take them; made afresh on each call.
std::vector<Sample> samples();

// The panes a count draws: at most the four samples, and one for a count of 1 or less.
int panes(int count);

// The picture's size in pixels before the scale of 2: 1920 × 1080 for three panes, else
// 1512 × 920.
struct Size {
    int width;
    int height;
};
Size size(int panes);

// The colour of a still terminal line, "#RRGGBB", by the first rule that fits: the echoed
// prompt in a Claude pane, a failure, a success, tool output, anything else.
std::string lineColour(const std::string& line, bool claude);
// The colour of the "⏺" that opens a line: a tool call (the line has a "(") or Claude's text.
std::string bulletColour(const std::string& line);
inline constexpr const char* bullet = "\u23FA";
inline constexpr const char* selectedChoice = "\u276F";

}  // namespace tarvish::GridPicture
