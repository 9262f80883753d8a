#pragma once
// ChatLog holds the rules that turn Claude Code's transcript and screen into chat items:
// - the text rules (harness output, pasted-content wrappers, step titles, result texts, queued
//   prompts) and the item texts: ChatLogText.cpp;
// - Parser, which turns transcript lines fed in file order into items: ChatLogParser.cpp;
// - whether the last turn ended on a failed step: ChatLogTurn.cpp;
// - placing guests' answers, room events and shares among the items: ChatLogMerge.cpp;
// - messages sent but not yet logged, and messages Claude Code holds in its queue: ChatLog.cpp.
// Pure functions for any thread, except merge() (its first-seen table belongs to the main thread).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcript/ChatItem.hpp"
#include "platform/TranscriptRecord.hpp"
#include "transcript/AskedAnswer.hpp"
#include "transcript/RoomEvent.hpp"
#include "transcript/SharedPart.hpp"

namespace tarvish {
class CoreEngine;
}

namespace tarvish::ChatLog {

using Date = ChatItem::Date;
// A decision handed to the parser: whether Claude's text asks the user something, whether a
// failed step's result counts as a failure.
using Test = std::function<bool(const std::string&)>;

// Step results and thoughts are kept to this many characters.
constexpr std::size_t detailLimit = 1200;

// --- Text rules ---

// Output of Claude Code's own harness: the text begins (after white space) with a lower-case
// hyphenated tag such as <command-name> or <local-command-stdout>.
bool isHarness(std::string_view text);
// The text without its pasted_content tags (opening, closing, or the escaped closing form
// "<\/…>"), each with the spaces and tabs around it and one following line end.
std::string withoutPasteTags(std::string_view text);
// A user text as shown: without the pasted-content wrappers, trimmed.
std::string yours(std::string_view text);
// A tool result's text: the string, or the "text" strings of the list joined with "\n".
std::string resultText(const TranscriptRecord::Text& content);
// The one-line title of a tool use.
std::string stepTitle(std::string_view name, const TranscriptRecord::Block& use);
// The prompt of a queued-command attachment the user typed; none for any other attachment.
std::optional<std::string> queuedYou(const std::optional<TranscriptRecord::Attachment>& attachment);
// The text as the first `limit` characters.
std::string cap(std::string_view text, std::size_t limit = detailLimit);
// An ISO 8601 date-time with a zone, with or without fractional seconds; none otherwise.
std::optional<Date> date(std::string_view iso);

// An item's plain text, as copied or shared.
std::string text(const ChatItem& item);
// How many `you` items of the list have, trimmed, exactly this text.
int count(std::string_view text, const std::vector<ChatItem>& items);

// --- The transcript parser ---

// Turns the lines of one transcript, fed in file order, into chat items. Incremental: each
// line updates what the earlier lines left. A plain value; its owner keeps it under its lock.
class Parser {
public:
    // Items kept before the oldest are dropped, and how many stay then.
    static constexpr std::size_t keptItems = 2400;
    static constexpr std::size_t itemsAfterTrim = 1200;
    // Items a result shows, before the held prompts.
    static constexpr std::size_t shownItems = 300;

    struct Held {
        std::string id;    // "held-" + the line number of its enqueue record
        std::string text;
        std::optional<Date> at;
        bool operator==(const Held&) const = default;
    };

    // One line (without its line end) and its number in the file.
    void feed(std::string_view line, std::int64_t lineNo);
    // The items to show, with Claude's asking texts and failed steps marked by the two tests.
    std::vector<ChatItem> result(const Test& asks, const Test& failed) const;

    // Whether a line can hold a record that adds or changes anything: it names one of the four
    // record kinds read, or holds a \u escape that could spell one. Rules out most bytes of a
    // transcript (request shapes, snapshots, system records) without parsing them.
    static bool mayMatter(std::string_view line);

    const std::vector<ChatItem>& items() const { return out_; }
    const std::vector<Held>& held() const { return held_; }

    // The record of one line, as feed() handles it after the byte test.
    void handle(const TranscriptRecord& record, std::int64_t lineNo);

private:
    void addStep(ChatItem::Step step, bool indexed);
    void trim();

    std::vector<ChatItem> out_;
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> stepIndex_;  // step id → (item, step)
    std::set<std::string, std::less<>> errorSteps_;
    std::vector<Held> held_;
};

// A "queue-operation" record applied to the prompts Claude Code holds: "enqueue" adds one with
// id "held-" + the line number (unless empty or harness text), "remove" takes out the first with
// the same words, "dequeue" the first, "popAll" all.
void applyQueue(const TranscriptRecord& record, std::vector<Parser::Held>& held, const std::optional<Date>& at,
                std::int64_t lineNo);

// Whether the last turn in the file's last `tailBytes` ended on a failed step the test accepts,
// with no message of the user's after it.
bool lastTurnEndedInFailure(const std::string& path, const Test& failed, std::uint64_t tailBytes);

// --- Guests' answers, room events and shares ---

// The core script's wording of the added lines; an empty text when it gives none.
struct Wording {
    std::function<std::string(const std::string& kind, const std::string& who)> roomEventText;
    std::function<std::string(const std::string& partsJson)> shareGroupLine;
    // Asks the core script of this engine.
    static Wording of(CoreEngine& engine);
};

// The chat: the items with the answers, events and share groups placed where they happened.
// Main thread (the first-seen table).
std::vector<ChatItem> merge(const std::vector<ChatItem>& items, const std::vector<AskedAnswer>& asked,
                            const std::vector<RoomEvent>& events, const std::vector<SharedPart>& shares, Date now,
                            const Wording& wording);
// The built-in rule check of merge(): one sentence per broken rule, empty when all hold.
std::vector<std::string> orderCheck(const Wording& wording);
// Forgets every first-seen moment (tests).
void forgetFirstSeen();

// --- Sent and held messages ---

// A message the user sent that the transcript doesn't show yet.
struct Provisional {
    std::string id;    // "pending-" + a random lower-case UUID; also its item's id
    std::string text;  // trimmed
    Date at;
    int seen = 0;      // `you` items with these words in the transcript when it was sent
    bool operator==(const Provisional&) const = default;
};
// The provisional messages the transcript doesn't show yet, in their order.
std::vector<Provisional> stillPending(const std::vector<Provisional>& provisional, const std::vector<ChatItem>& base,
                                      Date now);
// The caption under a held or long-unlogged message.
std::optional<std::string> caption(const ChatItem& item, Date now);

// The texts of the messages Claude Code shows as queued on screen, top first. Rows are the
// screen's texts, top row first; `queuedLook`, when given, flags the rows drawn the way Claude
// Code draws a queued message (its prompt glyph and its text in the same colour).
std::vector<std::string> queuedOnScreen(const std::vector<std::string>& rows,
                                        const std::optional<std::vector<bool>>& queuedLook = std::nullopt);
// The candidate (item index, text) a screen text stands for; `used` are taken already.
std::optional<std::size_t> queuedMatch(const std::string& screenText,
                                       const std::vector<std::pair<std::size_t, std::string>>& candidates,
                                       const std::set<std::size_t>& used);
// The items with the screen's held messages marked "queued-" or added.
std::vector<ChatItem> withQueued(const std::vector<ChatItem>& items, const std::vector<std::string>& screenTexts,
                                 Date now);

}  // namespace tarvish::ChatLog
