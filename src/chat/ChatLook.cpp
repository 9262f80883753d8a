/*
 * Turns chat items and measurements into plain values for drawing, with no state of its own.
 * Claude's replies pass through segments, which cuts them and gives each part a grab; rowGrab
 * serves the rows that are grabbed whole. The core script is used for fences and mentions only,
 * and without an engine both have a plain result: one uncut segment, or an empty mention.
 */
#include "chat/ChatLook.hpp"

#include <algorithm>

#include "transcript/ChatLog.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatLook {

namespace {

constexpr double baseSizeAt13 = 13.5;
constexpr double lineSpacingAt13 = 3;
constexpr double terminalSizeBase = 13;

Grab segmentGrab(const std::string& id, std::size_t index, std::size_t count, const Segment& s) {
    Grab g;
    // Selection compares ids, so parts of one reply need different ones: "r1" in two parts gives
    // "r1-0" and "r1-1". A lone plain part keeps "r1", but a lone code block is "r1-0".
    g.id = s.code || count > 1 ? id + "-" + std::to_string(index) : id;
    g.text = s.text;
    g.about = s.code ? "a code block" : "Claude's reply";
    // This is the item's id, not the part's, so an answer about any part follows the whole reply.
    g.after = id;
    return g;
}

// Runs on the finished list, because a part's id depends on how many parts there are.
std::vector<Segment> withGrabs(const std::string& id, std::vector<Segment> parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i].grab = segmentGrab(id, i, parts.size(), parts[i]);
    return parts;
}

}  // namespace

bool shows(double coverHeight, const std::vector<ChatItem>& items) { return coverHeight > minimumCover && !items.empty(); }

// The band starts one row below the covered height: 400 covered, rows of 18 and a lower height of
// 36 give top 418, height 36.
std::optional<Band> lowerBlock(double coverHeight, double rowHeight, double lowerHeight) {
    if (lowerHeight <= 0) return std::nullopt;
    return Band{coverHeight + rowHeight, lowerHeight};
}

// Both sizes scale in proportion: 26 points give 27 for the text and 6 for the spacing.
TextSizes textSizes(double points) {
    return {points / terminalSizeBase * baseSizeAt13, points / terminalSizeBase * lineSpacingAt13};
}

// No radius exceeds half the shorter side, and the tail's never exceeds the others. With radii 18
// and 6, a wide bubble 20 high gets 10 and 6; one 8 high gets 4 at all corners.
Corners corners(double width, double height, double r, double tight, Tail tail) {
    const double R = std::min({r, height / 2, width / 2});
    const double t = std::min(tight, R);
    return {R, R, tail == Tail::bottomTrailing ? t : R, tail == Tail::bottomLeading ? t : R};
}

double limit(double rowWidth, bool full) { return full ? rowWidth : sideShare * rowWidth; }

// A child 700 wide in a trailing row of 800 that isn't full is held to 600 and placed at x 200. A
// narrower child keeps its own width.
Frame frame(std::optional<double> proposed, double childWidth, bool trailing, bool full) {
    const double row = proposed.value_or(idealWidth);
    const double width = std::min(childWidth, limit(row, full));
    return {row, trailing ? row - width : 0, width};
}

bool group(const std::vector<ChatItem>& items, std::optional<bool> stillGroup, bool roomHasGuest) {
    // A given value wins even when it is false and the room has a guest.
    if (stillGroup) return *stillGroup;
    if (roomHasGuest) return true;
    return std::any_of(items.begin(), items.end(), [](const ChatItem& i) {
        return std::holds_alternative<AskedAnswer>(i.kind) || i.id.rfind("share-", 0) == 0;
    });
}

std::vector<Segment> segmentsFrom(const std::string& id, const std::string& text, const std::string& fencesJson) {
    std::vector<Segment> parts;
    auto answer = JSONValue::parse(fencesJson);
    if (answer && answer->arrayItems())
        for (const auto& part : *answer->arrayItems()) {
            // One part without text discards those already read as well, so a reply is never shown
            // with a piece missing. A part without a code flag counts as Markdown.
            auto t = part.stringAt("text");
            if (!t) {
                parts.clear();
                break;
            }
            parts.push_back({part.boolAt("code").value_or(false), *t, {}});
        }
    // Nothing usable from the script: the reply is shown whole rather than not at all.
    if (parts.empty()) parts.push_back({false, text, {}});
    return withGrabs(id, std::move(parts));
}

std::vector<Segment> segments(const std::string& id, const std::string& text, CoreEngine* engine) {
    // Text without a fence skips the script call altogether.
    if (text.find("```") == std::string::npos || !engine) return withGrabs(id, {{false, text, {}}});
    return segmentsFrom(id, text, engine->string("splitFences", {text}));
}

Mention mention(const std::string& text, const std::function<std::vector<std::string>()>& ready, CoreEngine* engine) {
    if (!engine || text.find('@') == std::string::npos) return {};
    JSONValue::Array names;
    if (ready)
        for (auto& who : ready()) names.emplace_back(std::move(who));
    // The names travel as JSON text inside a string argument; without `ready` that is an empty
    // list.
    auto answer = JSONValue::parse(engine->string("guestMentionLabel", {text, JSONValue(std::move(names)).json()}));
    if (!answer || !answer->isObject()) return {};
    Mention out{answer->stringOr("label"), {}};
    // Entries that aren't strings are skipped, and the label is kept even if no guest remains.
    if (auto list = (*answer)["guests"]; list && list->arrayItems())
        for (const auto& g : *list->arrayItems())
            if (auto s = g.string()) out.guests.push_back(*s);
    return out;
}

std::string summary(const std::vector<ChatItem::Step>& steps) {
    if (steps.size() == 1) return steps[0].title;
    return "Working \u00B7 " + std::to_string(steps.size()) + " steps";
}

std::string workAbout(const std::vector<ChatItem::Step>& steps) {
    if (steps.size() == 1) return steps[0].title;
    return "Claude's work (" + std::to_string(steps.size()) + " steps)";
}

std::string shownDetail(const std::string& detail) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Empty lines don't use up the limit: "a", an empty line and "b" count as two. `from` may
    // equal the length after a final line end; that reads one empty line, which is dropped.
    while (from <= detail.size() && lines.size() < detailLines) {
        std::size_t nl = detail.find('\n', from);
        std::string line = detail.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        if (!line.empty()) lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return Text::join(lines, "\n");
}

bool anyFailed(const std::vector<ChatItem::Step>& steps) {
    return std::any_of(steps.begin(), steps.end(), [](const ChatItem::Step& s) { return s.failed; });
}

// `after` stays empty here because the grab's id is already the item's own, unlike a segment's.
std::optional<Grab> rowGrab(const ChatItem& item) {
    if (const auto* you = std::get_if<ChatItem::You>(&item.kind)) return Grab{item.id, you->text, "your message", std::nullopt};
    if (const auto* claude = std::get_if<ChatItem::Claude>(&item.kind); claude && claude->asks)
        return Grab{item.id, claude->text, "Claude's question", std::nullopt};
    if (const auto* work = std::get_if<ChatItem::Work>(&item.kind))
        return Grab{item.id, ChatLog::text(item), workAbout(work->steps), std::nullopt};
    return std::nullopt;
}

// The id prefix alone is not enough: the item must also be a message of the user's.
bool canTakeBack(const ChatItem& item, bool hasSession) {
    return hasSession && item.id.rfind("queued-", 0) == 0 && std::holds_alternative<ChatItem::You>(item.kind);
}

}  // namespace tarvish::ChatLook
