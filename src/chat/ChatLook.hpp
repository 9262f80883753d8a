#pragma once
// ChatLook decides what the chat over the terminal shows, apart from drawing it: whether it
// shows at all and where its two layers lie, whether it has the group look, the bubbles' frame
// and corner radii, the text sizes, and per row the pieces with the id, text and subject
// ("about") that a bubble's grab and actions use. The chat view (ChatOverlay) lays these out.
// Pure functions; any thread (splitting a reply at its fences asks the core script: main thread).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transcript/ChatItem.hpp"

namespace tarvish {

class CoreEngine;

namespace ChatLook {

// ----- The covered terminal ---------------------------------------------------------------

constexpr double minimumCover = 40;  // points: a smaller covered height shows no chat
// The live chat shows when more than 40 points are covered and it has items.
bool shows(double coverHeight, const std::vector<ChatItem>& items);
// The block that blanks the band between Claude's working line and the input box: from the
// chat's top, `top` down and `height` high. None when there is no band.
struct Band {
    double top = 0, height = 0;
    bool operator==(const Band&) const = default;
};
std::optional<Band> lowerBlock(double coverHeight, double rowHeight, double lowerHeight);

// ----- Sizes --------------------------------------------------------------------------------

// The chat's text follows the terminal's text size: 13.5 and 3 of line spacing at 13 points.
struct TextSizes {
    double base = 13.5;
    double lineSpacing = 3;
    bool operator==(const TextSizes&) const = default;
};
TextSizes textSizes(double terminalPoints);

// A bubble's corner radii: the tail corner (bottom leading or trailing) is tighter.
enum class Tail { bottomLeading, bottomTrailing };
struct Corners {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    bool operator==(const Corners&) const = default;
};
Corners corners(double width, double height, double r, double tight, Tail tail);
constexpr double bubbleRadius = 18, bubbleTight = 6;

// The place of a bubble in its row: `full` rows may use the whole width, others 75 % of it,
// against the right edge when `trailing`. No proposed width (a picture's ideal size): 760.
struct Frame {
    double rowWidth = 0;
    double x = 0, width = 0;  // the bubble
    bool operator==(const Frame&) const = default;
};
constexpr double idealWidth = 760;
constexpr double sideShare = 0.75;
Frame frame(std::optional<double> proposed, double childWidth, bool trailing, bool full);
// The widest a bubble may be in a row of this width.
double limit(double rowWidth, bool full);

// ----- The group look -------------------------------------------------------------------

// stillGroup when given; else true when the chat's room has a guest, or some item is a guest
// answer or a share.
bool group(const std::vector<ChatItem>& items, std::optional<bool> stillGroup, bool roomHasGuest);

// ----- Rows -----------------------------------------------------------------------------

// What a bubble's grab and actions get: its id, its text, what it is, and the item an ask's
// answer should follow.
struct Grab {
    std::string id;
    std::string text;
    std::string about;
    std::optional<std::string> after;
    bool operator==(const Grab&) const = default;
};

// One part of Claude's reply: a code block or Markdown text.
struct Segment {
    bool code = false;
    std::string text;
    Grab grab;
    bool operator==(const Segment&) const = default;
};
// The reply cut at its code fences through the core script (splitFences) when it holds three
// backticks in a row; otherwise one plain segment. An answer that is empty or not a list of
// parts shows the reply as one plain segment too.
std::vector<Segment> segments(const std::string& id, const std::string& text, CoreEngine* engine);
// The same from the script's answer (JSON text), for tests and pictures.
std::vector<Segment> segmentsFrom(const std::string& id, const std::string& text, const std::string& fencesJson);

// The line over a message of yours that names guests ready to answer: the core script's label
// ("asked Grok") and those guests, in its order. A text without "@" names no one and the script
// is not asked (nor `ready`, the guests that can answer now: the Claude models and the API
// guests with a saved key). An answer that is no JSON object gives no label.
struct Mention {
    std::string label;
    std::vector<std::string> guests;
    bool operator==(const Mention&) const = default;
};
Mention mention(const std::string& text, const std::function<std::vector<std::string>()>& ready, CoreEngine* engine);

// A work group's label: the only step's title, else "Working · N steps".
std::string summary(const std::vector<ChatItem::Step>& steps);
// A work group's subject: the only step's title, else "Claude's work (N steps)".
std::string workAbout(const std::vector<ChatItem::Step>& steps);
// The detail of a step as shown: its first 8 non-empty lines.
constexpr std::size_t detailLines = 8;
std::string shownDetail(const std::string& detail);
bool anyFailed(const std::vector<ChatItem::Step>& steps);

// The grab of a whole row (your message, Claude's question, a work group); none for rows
// without one (replies grab per segment, answers and notes have none).
std::optional<Grab> rowGrab(const ChatItem& item);

// Whether a message may be taken back (queued in Claude Code, a session to take it from).
bool canTakeBack(const ChatItem& item, bool hasSession);

}  // namespace ChatLook
}  // namespace tarvish
