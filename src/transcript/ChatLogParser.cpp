// The transcript parser: Claude Code's records, in file order, into chat items.
#include <algorithm>
#include <cstring>

#include "transcript/ChatLog.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatLog {

namespace {

constexpr const char* thoughtTitle = "Thought it through";

// The text with every run of white space made one blank and none at the ends.
std::string words(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool contains(std::string_view line, std::string_view needle) {
    return ::memmem(line.data(), line.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

bool Parser::mayMatter(std::string_view line) {
    return contains(line, "\"user\"") || contains(line, "\"assistant\"") || contains(line, "\"queue-operation\"") ||
           contains(line, "\"queued_command\"") || contains(line, "\\u");
}

void Parser::feed(std::string_view line, std::int64_t lineNo) {
    if (mayMatter(line))
        if (auto record = TranscriptRecord::read(line)) handle(*record, lineNo);
    // Runs after handle is done, whose `before` index would be wrong if rows were dropped midway.
    trim();
}

void Parser::handle(const TranscriptRecord& r, std::int64_t lineNo) {
    if (r.isSidechain || r.isMeta || r.isCompactSummary || r.isVisibleInTranscriptOnly) return;
    // Marks where this record's own rows begin, for the dating at the end. A step that joins an
    // earlier Work row adds no row, so that row keeps the date it has.
    const std::size_t before = out_.size();
    const std::optional<Date> at = r.timestamp ? date(*r.timestamp) : std::nullopt;
    const std::string id = r.uuid ? *r.uuid : "line-" + std::to_string(lineNo);

    if (r.type == "queue-operation") {
        applyQueue(r, held_, at, lineNo);
    } else if (r.type == "user") {
        if (r.messageText) {
            std::string text = yours(*r.messageText);
            if (!text.empty() && !isHarness(text)) out_.push_back({id, ChatItem::You{std::move(text)}, std::nullopt});
        } else {
            // Claude Code writes one message in several text blocks (an editor's note on the open
            // file, then the prompt): each is a row of its own, so each gets an id of its own.
            int texts = 0;
            for (const auto& block : r.blocks) {
                if (block.type == "tool_result") {
                    if (!block.toolUseId) continue;
                    // The index gives the row and the step within it. A result whose step was
                    // trimmed away or not seen is ignored.
                    auto found = stepIndex_.find(*block.toolUseId);
                    if (found == stepIndex_.end()) continue;
                    auto* work = std::get_if<ChatItem::Work>(&out_[found->second.first].kind);
                    if (!work || found->second.second >= work->steps.size()) continue;
                    auto& step = work->steps[found->second.second];
                    step.detail = cap(resultText(block.content));
                    step.failed = false;
                    // The error is just noted here; whether the step shows as failed is decided by
                    // the test given to result.
                    if (block.isError == true) errorSteps_.insert(step.id);
                } else if (block.type == "text") {
                    std::string text = yours(block.text.value_or(""));
                    if (text.empty() || isHarness(text)) continue;
                    // With id u, the first text shown gets u-t and the second u-t1; skipped blocks
                    // use up no number.
                    const std::string textId = id + "-t" + (texts ? std::to_string(texts) : std::string());
                    ++texts;
                    out_.push_back({textId, ChatItem::You{std::move(text)}, std::nullopt});
                }
            }
        }
    } else if (r.type == "assistant") {
        if (r.model == "<synthetic>") return;
        for (const auto& block : r.blocks) {
            const std::string blockId = block.id ? *block.id : id + "-" + std::to_string(block.position);
            if (block.type == "text") {
                std::string text = Text::trim(block.text.value_or(""));
                if (!text.empty()) out_.push_back({blockId, ChatItem::Claude{std::move(text), false}, std::nullopt});
            } else if (block.type == "thinking") {
                addStep({blockId, thoughtTitle, cap(Text::trim(block.thinking.value_or(""))), false}, false);
            } else if (block.type == "tool_use") {
                addStep({blockId, stepTitle(block.name.value_or(""), block), "", false}, true);
            }
        }
    } else if (r.type == "attachment") {
        if (auto text = queuedYou(r.attachment)) out_.push_back({id + "-q", ChatItem::You{std::move(*text)}, std::nullopt});
    }

    if (at)
        for (std::size_t i = before; i < out_.size(); ++i) out_[i].at = at;
}

// Steps in a row share one Work item, named after its first step: a thought and two tool uses with
// no text between make one item of three steps. With `indexed`, the position is stored so that the
// tool's later result can find the step.
void Parser::addStep(ChatItem::Step step, bool indexed) {
    const std::string stepId = step.id;
    std::pair<std::size_t, std::size_t> where;
    auto* work = out_.empty() ? nullptr : std::get_if<ChatItem::Work>(&out_.back().kind);
    if (work) {
        work->steps.push_back(std::move(step));
        where = {out_.size() - 1, work->steps.size() - 1};
    } else {
        out_.push_back({"w-" + stepId, ChatItem::Work{{std::move(step)}}, std::nullopt});
        where = {out_.size() - 1, 0};
    }
    if (indexed) stepIndex_[stepId] = where;
}

void applyQueue(const TranscriptRecord& r, std::vector<Parser::Held>& held, const std::optional<Date>& at,
                std::int64_t lineNo) {
    using Held = Parser::Held;
    const std::string text = yours(r.content.value_or(""));
    if (r.operation == "enqueue") {
        if (!text.empty() && !isHarness(text)) held.push_back({"held-" + std::to_string(lineNo), text, at});
    } else if (r.operation == "remove") {
        const std::string wanted = words(text);
        // Compared by words, so other line breaks or blanks still match. One remove takes out the
        // oldest match, so a prompt queued twice stays once.
        auto found = std::find_if(held.begin(), held.end(), [&](const Held& h) { return words(h.text) == wanted; });
        if (found != held.end()) held.erase(found);
    } else if (r.operation == "dequeue") {
        if (!held.empty()) held.erase(held.begin());
    } else if (r.operation == "popAll") {
        held.clear();
    }
}

// Cuts down to itemsAfterTrim once keptItems is passed, so a gap between the two saves erasing at
// the front on each line. itemsAfterTrim must not exceed keptItems, or the subtraction could wrap.
void Parser::trim() {
    if (out_.size() <= keptItems) return;
    const std::size_t dropped = out_.size() - itemsAfterTrim;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(dropped));
    // Positions count from the front and shift with the erase: with 10 rows dropped, a step in row
    // 12 is now in row 2, and one in row 9 leaves the index.
    for (auto it = stepIndex_.begin(); it != stepIndex_.end();) {
        if (it->second.first < dropped) {
            it = stepIndex_.erase(it);
        } else {
            it->second.first -= dropped;
            ++it;
        }
    }
    // Rebuilt from the steps that remain, so ids of dropped steps do not pile up.
    std::set<std::string, std::less<>> still;
    for (const auto& item : out_)
        if (auto* work = std::get_if<ChatItem::Work>(&item.kind))
            for (const auto& step : work->steps)
                if (errorSteps_.count(step.id)) still.insert(step.id);
    errorSteps_ = std::move(still);
}

// Works on a copy, so the tests' answers are not stored and each call asks again; an empty test
// counts as no. shownItems limits the transcript's rows, and held prompts come on top.
std::vector<ChatItem> Parser::result(const Test& asks, const Test& failed) const {
    const std::size_t from = out_.size() > shownItems ? out_.size() - shownItems : 0;
    std::vector<ChatItem> items(out_.begin() + static_cast<std::ptrdiff_t>(from), out_.end());
    for (const auto& h : held_) items.push_back({"queued-" + h.id, ChatItem::You{h.text}, h.at});

    if (!errorSteps_.empty())
        for (auto& item : items)
            if (auto* work = std::get_if<ChatItem::Work>(&item.kind))
                for (auto& step : work->steps)
                    if (errorSteps_.count(step.id)) step.failed = failed && failed(step.detail);

    // A Claude text is tested if, past any Work rows, your message or the end follows. In Claude
    // A, Work, Claude B, You, just B is tested. Held prompts were appended above and count as your
    // messages.
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* claude = std::get_if<ChatItem::Claude>(&items[i].kind);
        if (!claude) continue;
        std::size_t next = i + 1;
        while (next < items.size() && std::holds_alternative<ChatItem::Work>(items[next].kind)) ++next;
        if (next == items.size() || std::holds_alternative<ChatItem::You>(items[next].kind))
            claude->asks = asks && asks(claude->text);
    }
    return items;
}

}  // namespace tarvish::ChatLog
