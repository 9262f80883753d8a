/*
 * Passes each transcript line through a chain of filters: a cheap look at the raw bytes, the JSON
 * read, the record's flags, then its type. What survives is appended to out_, merged into an
 * earlier reply there or, for queue operations, applied to held_. Trimming follows every line fed,
 * so assistantIndex_ stores absolute positions and dropped_ turns them back into indexes of out_.
 * withHeld joins both lists into a new one and changes neither.
 */
#include "transcript/PhoneChatParser.hpp"

#include "platform/Text.hpp"
#include "platform/TranscriptRecord.hpp"

namespace tarvish {

namespace {

JSONValue message(const std::string& id, const char* role, std::string text, const std::string& at) {
    return JSONValue::object(
        {{"id", JSONValue(id)}, {"role", JSONValue(role)}, {"text", JSONValue(std::move(text))}, {"at", JSONValue(at)}});
}

// The "text" values of the blocks of type "text", one line each.
std::string joinedText(const std::vector<TranscriptRecord::Block>& blocks) {
    std::string out;
    // A flag rather than a test for empty out, so an empty first block still gets its separator:
    // "" and "b" give "\nb".
    bool first = true;
    for (const auto& block : blocks) {
        if (block.type != "text" || !block.text) continue;
        if (!first) out += '\n';
        out += *block.text;
        first = false;
    }
    return out;
}

}  // namespace

void PhoneChatParser::feed(std::string_view line, std::int64_t lineNo) {
    feedLine(line, lineNo);
    trim();
}

void PhoneChatParser::feedLine(std::string_view line, std::int64_t lineNo) {
    // Most bytes of a transcript (tool output, snapshots, system records) name none of the kinds
    // read here: they are counted by the caller's line number but never parsed.
    if (!ChatLog::Parser::mayMatter(line)) return;
    auto parsed = TranscriptRecord::read(line);
    if (!parsed) return;
    const TranscriptRecord& r = *parsed;
    if (r.isSidechain || r.isMeta || r.isCompactSummary || r.isVisibleInTranscriptOnly) return;
    if (r.type == "queue-operation") {
        ChatLog::applyQueue(r, held_, std::nullopt, lineNo);
        return;
    }
    const std::string at = r.timestamp.value_or("");
    const std::string recordId = r.uuid ? *r.uuid : "line-" + std::to_string(lineNo);

    if (r.type == "user") {
        std::string text;
        if (r.messageText) {
            text = *r.messageText;
        } else if (r.messageList) {
            for (const auto& block : r.blocks)
                if (block.type == "tool_result") return;  // tool output, not something the user wrote
            text = joinedText(r.blocks);
        }
        text = ChatLog::yours(text);
        if (text.empty() || ChatLog::isHarness(text)) return;
        out_.push_back(message(recordId, "user", std::move(text), at));
    } else if (r.type == "assistant") {
        std::string text = Text::trim(joinedText(r.blocks));
        if (text.empty()) return;
        // Without a message id the reply goes by its own record's id, so other lines of that reply
        // with different ids become separate messages.
        const std::string replyId = r.messageId ? *r.messageId : recordId;
        if (auto found = assistantIndex_.find(replyId); found != assistantIndex_.end()) {
            // With dropped_ at 600, a stored position of 650 is out_[50]. The subtraction cannot
            // wrap, since trim removes the index entries of the messages it drops.
            JSONValue& existing = out_[found->second - dropped_];
            existing = existing.with("text", JSONValue(existing.stringOr("text") + "\n" + text));
            return;
        }
        assistantIndex_[replyId] = dropped_ + out_.size();
        out_.push_back(message(replyId, "assistant", std::move(text), at));
    } else if (r.type == "attachment") {
        if (auto text = ChatLog::queuedYou(r.attachment)) out_.push_back(message(recordId, "user", std::move(*text), at));
    }
}

void PhoneChatParser::trim() {
    if (out_.size() <= trimAbove) return;
    // At 1201 messages this is 601, leaving 600. The gap between the two limits keeps the costly
    // erase from the front rare.
    const std::size_t removed = out_.size() - keptAfterTrim;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(removed));
    dropped_ += removed;
    // Needs dropped_ already raised. A later line of a dropped reply finds no entry and starts a
    // new message under the same id.
    std::erase_if(assistantIndex_, [this](const auto& entry) { return entry.second < dropped_; });
}

JSONValue::Array PhoneChatParser::withHeld() const {
    JSONValue::Array all(out_);
    for (const auto& h : held_)
        all.push_back(JSONValue::object({{"id", JSONValue("queued-" + h.id)},
                                         {"role", JSONValue("user")},
                                         {"text", JSONValue(h.text)},
                                         {"queued", JSONValue(true)}}));
    return all;
}

JSONValue::Array PhoneChatParser::transcriptMessages(std::string_view text) {
    PhoneChatParser parser;
    std::int64_t lineNo = 0;
    std::size_t start = 0;
    // The <= gives text ending in a line end one last empty line, which is counted but not fed;
    // after "a\nb", start becomes 4, past the size of 3, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty()) parser.feed(line, lineNo);
        ++lineNo;
        start = end + 1;
    }
    return parser.withHeld();
}

}  // namespace tarvish
