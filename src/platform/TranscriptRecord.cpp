/*
 * Fills a TranscriptRecord from JSON parser events in one pass. read() hands a Reader to
 * json::sax_parse: key() turns a key into a slot according to the container it sits in and drops
 * what that slot held, take() gives the slot to the next value, and the handler for that value
 * stores it or opens a frame. Containers without a frame are only counted until they close.
 * isObject() runs a Checker over the same events, with the same depth limit, and keeps no values.
 * A handler that returns false ends the parse, and no record comes out.
 */
#include "platform/TranscriptRecord.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace tarvish {

namespace {

using nlohmann::json;

// The same limit as JSONValue::parse, so that both readers accept the same lines.
constexpr std::size_t maxDepth = 512;

// Where the parser is: the kind of container being read. Containers the record does not need
// are not entered here; they are counted in `skipping_` instead.
enum class Frame { top, message, blocks, block, input, resultParts, resultPart, attachment, origin, promptParts, promptPart };

// What the next value is for.
enum class Slot {
    // Also what an unknown key gives: a scalar under it is dropped, and a container under it is
    // passed over whole.
    skip,
    root,
    type, uuid, timestamp, operation, content,
    isSidechain, isMeta, isCompactSummary, isVisibleInTranscriptOnly,
    message, model, messageId, messageContent,
    block, blockType, blockId, blockText, blockThinking, blockName, blockToolUseId, blockIsError, blockInput, blockContent,
    inputDescription, inputCommand, inputFilePath, inputPattern, inputQuery,
    resultPart, resultPartText,
    attachment, attachmentType, attachmentCommandMode, attachmentOrigin, originKind, attachmentPrompt,
    promptPart, promptPartType, promptPartText,
};

// The keys read, by the container they sit in. To read another field: a slot, a row here, its
// case in string() or boolean() and in forget(), and the field in TranscriptRecord.
struct KeySlot {
    Frame frame;
    std::string_view key;
    Slot slot;
};
// The frame is part of the lookup because keys repeat between containers: "content" is a different
// slot at the top, in a message and in a block.
constexpr KeySlot keys[] = {
    {Frame::top, "type", Slot::type},
    {Frame::top, "uuid", Slot::uuid},
    {Frame::top, "timestamp", Slot::timestamp},
    {Frame::top, "message", Slot::message},
    {Frame::top, "isSidechain", Slot::isSidechain},
    {Frame::top, "isMeta", Slot::isMeta},
    {Frame::top, "isCompactSummary", Slot::isCompactSummary},
    {Frame::top, "isVisibleInTranscriptOnly", Slot::isVisibleInTranscriptOnly},
    {Frame::top, "operation", Slot::operation},
    {Frame::top, "content", Slot::content},
    {Frame::top, "attachment", Slot::attachment},
    {Frame::message, "content", Slot::messageContent},
    {Frame::message, "model", Slot::model},
    {Frame::message, "id", Slot::messageId},
    {Frame::block, "type", Slot::blockType},
    {Frame::block, "id", Slot::blockId},
    {Frame::block, "text", Slot::blockText},
    {Frame::block, "thinking", Slot::blockThinking},
    {Frame::block, "name", Slot::blockName},
    {Frame::block, "tool_use_id", Slot::blockToolUseId},
    {Frame::block, "is_error", Slot::blockIsError},
    {Frame::block, "input", Slot::blockInput},
    {Frame::block, "content", Slot::blockContent},
    {Frame::input, "description", Slot::inputDescription},
    {Frame::input, "command", Slot::inputCommand},
    {Frame::input, "file_path", Slot::inputFilePath},
    {Frame::input, "pattern", Slot::inputPattern},
    {Frame::input, "query", Slot::inputQuery},
    {Frame::resultPart, "text", Slot::resultPartText},
    {Frame::attachment, "type", Slot::attachmentType},
    {Frame::attachment, "commandMode", Slot::attachmentCommandMode},
    {Frame::attachment, "origin", Slot::attachmentOrigin},
    {Frame::attachment, "prompt", Slot::attachmentPrompt},
    {Frame::origin, "kind", Slot::originKind},
    {Frame::promptPart, "type", Slot::promptPartType},
    {Frame::promptPart, "text", Slot::promptPartText},
};

// The types nlohmann's event interface asks of a handler.
struct Events {
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;
};

// While parsing, depth_ equals frames_.size() + skipping_: each container that opens either pushes
// a frame or raises skipping_, and its end undoes the same one. A new start case must do exactly
// one of the two, or the end handlers pop the wrong frame.
class Reader : public Events {
public:

    bool null() { return scalar(); }
    bool number_integer(number_integer_t) { return scalar(); }
    bool number_unsigned(number_unsigned_t) { return scalar(); }
    bool number_float(number_float_t, const string_t&) { return scalar(); }
    bool binary(binary_t&) { return false; }  // not produced by JSON text

    bool boolean(bool b) {
        if (skipping_) return true;
        // take() runs even when the value turns out to be unwanted, since it also counts the
        // elements of a content list. A boolean under a slot meant for a string falls to default
        // and leaves that field unset.
        switch (take()) {
            case Slot::isSidechain: record_.isSidechain = b; break;
            case Slot::isMeta: record_.isMeta = b; break;
            case Slot::isCompactSummary: record_.isCompactSummary = b; break;
            case Slot::isVisibleInTranscriptOnly: record_.isVisibleInTranscriptOnly = b; break;
            case Slot::blockIsError: block().isError = b; break;
            default: break;
        }
        return true;
    }

    bool string(string_t& s) {
        if (skipping_) return true;
        switch (take()) {
            // The parser passes its string by non-const reference, so the text is moved out and a
            // large tool output is not copied.
            case Slot::type: record_.type = std::move(s); break;
            case Slot::uuid: record_.uuid = std::move(s); break;
            case Slot::timestamp: record_.timestamp = std::move(s); break;
            case Slot::operation: record_.operation = std::move(s); break;
            case Slot::content: record_.content = std::move(s); break;
            case Slot::model: record_.model = std::move(s); break;
            case Slot::messageId: record_.messageId = std::move(s); break;
            case Slot::messageContent: record_.messageText = std::move(s); break;
            case Slot::blockType: block().type = std::move(s); break;
            case Slot::blockId: block().id = std::move(s); break;
            case Slot::blockText: block().text = std::move(s); break;
            case Slot::blockThinking: block().thinking = std::move(s); break;
            case Slot::blockName: block().name = std::move(s); break;
            case Slot::blockToolUseId: block().toolUseId = std::move(s); break;
            case Slot::blockContent: block().content.string = std::move(s); break;
            case Slot::inputDescription: block().description = std::move(s); break;
            case Slot::inputCommand: block().command = std::move(s); break;
            case Slot::inputFilePath: block().filePath = std::move(s); break;
            case Slot::inputPattern: block().pattern = std::move(s); break;
            case Slot::inputQuery: block().query = std::move(s); break;
            case Slot::resultPartText: partText_ = std::move(s); break;
            // The optional is filled here: attachment slots come only from keys inside the
            // attachment and origin frames, and those open after start_object() has set
            // record_.attachment.
            case Slot::attachmentType: record_.attachment->type = std::move(s); break;
            case Slot::attachmentCommandMode: record_.attachment->commandMode = std::move(s); break;
            case Slot::originKind: record_.attachment->originKind = std::move(s); break;
            case Slot::attachmentPrompt: record_.attachment->prompt.string = std::move(s); break;
            case Slot::promptPartType: partType_ = std::move(s); break;
            case Slot::promptPartText: partText_ = std::move(s); break;
            default: break;
        }
        return true;
    }

    bool start_object(std::size_t) {
        if (!deeper()) return false;
        // Inside a skipped container only the nesting is counted. For {"x":{"y":[1]}} skipping_
        // goes 1, 2, 1, 0, and the keys and values in between never reach take().
        if (skipping_) {
            ++skipping_;
            return true;
        }
        switch (take()) {
            case Slot::root: isObject_ = true; frames_.push_back(Frame::top); break;
            case Slot::message: frames_.push_back(Frame::message); break;
            case Slot::block:
                record_.blocks.emplace_back();
                // take() has already counted this object, hence the minus one: in ["a", {}] the
                // object is the second value, elements_ is 2 and its position 1.
                block().position = elements_ - 1;
                frames_.push_back(Frame::block);
                break;
            case Slot::blockInput: block().hasInput = true; frames_.push_back(Frame::input); break;
            // The part's text is gathered outside the record until the part closes, so what the
            // previous element left must go first, or a part without "text" would repeat it.
            case Slot::resultPart: partText_.reset(); frames_.push_back(Frame::resultPart); break;
            case Slot::attachment:
                record_.attachment = TranscriptRecord::Attachment();
                frames_.push_back(Frame::attachment);
                break;
            case Slot::attachmentOrigin: record_.attachment->originIsObject = true; frames_.push_back(Frame::origin); break;
            case Slot::promptPart:
                partType_.reset();
                partText_.reset();
                frames_.push_back(Frame::promptPart);
                break;
            // An object where another type was expected, such as one under "uuid" or under a
            // block's "content", is skipped like one under an unknown key.
            default: ++skipping_; break;
        }
        return true;
    }

    bool end_object() {
        --depth_;
        // The end of the outermost skipped container also lands here, taking skipping_ from 1 to
        // 0. It had no frame, so nothing may be popped for it.
        if (skipping_) {
            --skipping_;
            return true;
        }
        const Frame done = frames_.back();
        frames_.pop_back();
        // Stored at the close and not when the string arrives, so {"text":"a","text":"b"} adds the
        // single part "b".
        if (done == Frame::resultPart && partText_) block().content.parts.push_back(std::move(*partText_));
        // Decided only at the close because "type" may follow "text" in the object. An unset
        // partType_ compares unequal to "text", so a part without a type is left out.
        if (done == Frame::promptPart && partType_ == "text" && partText_)
            record_.attachment->prompt.parts.push_back(std::move(*partText_));
        return true;
    }

    bool start_array(std::size_t) {
        if (!deeper()) return false;
        if (skipping_) {
            ++skipping_;
            return true;
        }
        switch (take()) {
            case Slot::messageContent:
                record_.messageList = true;
                // A repeated "content" key starts a new list, and its positions count from 0
                // again.
                elements_ = 0;
                frames_.push_back(Frame::blocks);
                break;
            case Slot::blockContent: block().content.list = true; frames_.push_back(Frame::resultParts); break;
            case Slot::attachmentPrompt: record_.attachment->prompt.list = true; frames_.push_back(Frame::promptParts); break;
            // A top-level array ends up here too: its slot is root, it is skipped whole, isObject_
            // stays false and result() gives none.
            default: ++skipping_; break;
        }
        return true;
    }

    bool end_array() {
        --depth_;
        if (skipping_) {
            --skipping_;
            return true;
        }
        frames_.pop_back();
        return true;
    }

    bool key(string_t& k) {
        if (skipping_) return true;
        // frames_ is not empty here: a key comes only inside an object, and one that is not being
        // skipped has pushed its frame.
        slot_ = slotFor(frames_.back(), k);
        // Must come before the value: {"uuid":"a","uuid":null} ends with no uuid, although the
        // null itself stores nothing.
        forget(slot_);
        return true;
    }

    // Returning false makes sax_parse report failure through its result.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<TranscriptRecord> result() {
        // A lone 42 or "x" is valid JSON and parses to the end, but never opens the top frame.
        if (!isObject_) return std::nullopt;
        // Moves the record out, so call it once, after a parse that succeeded.
        return std::move(record_);
    }

private:
    bool scalar() {
        // Takes the slot though nothing is stored: in [null, {}] the null must use up position 0
        // so that the object gets 1.
        if (!skipping_) take();
        return true;
    }

    bool deeper() {
        // 512 open containers are accepted; the 513th stops the parse and the whole line gives no
        // record, even if that container would have been skipped.
        if (depth_ >= maxDepth) return false;
        ++depth_;
        return true;
    }

    // Valid only while a block's frame is open. Block, input and result-part slots arise only
    // there, and blocks is cleared only by keys of the top or message frame, when no block is
    // open.
    TranscriptRecord::Block& block() { return record_.blocks.back(); }

    // The slot of the value that starts now: an object's values go by their key, an array's
    // elements by the array. Every value of a content list takes one position.
    Slot take() {
        // Without a frame and outside a skipped container, the value can only be the top-level
        // one.
        if (frames_.empty()) return Slot::root;
        switch (frames_.back()) {
            case Frame::blocks:
                // Counts strings, numbers, nulls and arrays as well as objects, although only
                // objects become blocks.
                ++elements_;
                return Slot::block;
            case Frame::resultParts: return Slot::resultPart;
            case Frame::promptParts: return Slot::promptPart;
            default: {
                // In an object each value follows its key, so slot_ is the one key() has just set.
                // Clearing it lets a slot serve one value only.
                Slot s = slot_;
                slot_ = Slot::skip;
                return s;
            }
        }
    }

    static Slot slotFor(Frame frame, std::string_view k) {
        // A linear search over a short table. Both frame and key must match, so a "text" directly
        // in a message finds no row.
        for (const auto& row : keys)
            if (row.frame == frame && row.key == k) return row.slot;
        return Slot::skip;
    }

    // A repeated key keeps its last value: what an earlier one set is dropped when the key
    // comes again, whatever type the new value has.
    void forget(Slot s) {
        auto& r = record_;
        // Each case must clear everything the slot's value can set, nested fields included. One
        // left out would let parts of an earlier value mix with the later one.
        switch (s) {
            case Slot::type: r.type.reset(); break;
            case Slot::uuid: r.uuid.reset(); break;
            case Slot::timestamp: r.timestamp.reset(); break;
            case Slot::operation: r.operation.reset(); break;
            case Slot::content: r.content.reset(); break;
            case Slot::isSidechain: r.isSidechain = false; break;
            case Slot::isMeta: r.isMeta = false; break;
            case Slot::isCompactSummary: r.isCompactSummary = false; break;
            case Slot::isVisibleInTranscriptOnly: r.isVisibleInTranscriptOnly = false; break;
            case Slot::message:
                // A second "message" replaces the first entirely, so its model and id go along
                // with the content cleared below. A repeated "content" inside one message enters
                // at the next case and keeps both.
                r.model.reset();
                r.messageId.reset();
                [[fallthrough]];
            case Slot::messageContent:
                r.messageText.reset();
                r.messageList = false;
                r.blocks.clear();
                break;
            case Slot::model: r.model.reset(); break;
            case Slot::messageId: r.messageId.reset(); break;
            case Slot::blockType: block().type.reset(); break;
            case Slot::blockId: block().id.reset(); break;
            case Slot::blockText: block().text.reset(); break;
            case Slot::blockThinking: block().thinking.reset(); break;
            case Slot::blockName: block().name.reset(); break;
            case Slot::blockToolUseId: block().toolUseId.reset(); break;
            case Slot::blockIsError: block().isError.reset(); break;
            case Slot::blockInput: {
                auto& b = block();
                // The input's fields live in the block itself, so a second "input" has to clear
                // them one by one.
                b.hasInput = false;
                b.description.reset();
                b.command.reset();
                b.filePath.reset();
                b.pattern.reset();
                b.query.reset();
                break;
            }
            // Clears string, list flag and parts together: a list followed by a string under the
            // same key leaves only the string.
            case Slot::blockContent: block().content = {}; break;
            case Slot::inputDescription: block().description.reset(); break;
            case Slot::inputCommand: block().command.reset(); break;
            case Slot::inputFilePath: block().filePath.reset(); break;
            case Slot::inputPattern: block().pattern.reset(); break;
            case Slot::inputQuery: block().query.reset(); break;
            case Slot::resultPartText: partText_.reset(); break;
            case Slot::attachment: r.attachment.reset(); break;
            case Slot::attachmentType: r.attachment->type.reset(); break;
            case Slot::attachmentCommandMode: r.attachment->commandMode.reset(); break;
            case Slot::attachmentOrigin:
                // The kind goes too, so that a later origin that is not an object leaves neither
                // behind.
                r.attachment->originIsObject = false;
                r.attachment->originKind.reset();
                break;
            case Slot::originKind: r.attachment->originKind.reset(); break;
            case Slot::attachmentPrompt: r.attachment->prompt = {}; break;
            case Slot::promptPartType: partType_.reset(); break;
            case Slot::promptPartText: partText_.reset(); break;
            default: break;
        }
    }

    TranscriptRecord record_;
    // Kinds of the entered containers, outermost first; the last one decides how the next key or
    // value is read.
    std::vector<Frame> frames_;
    // Set by key() and used up by take(); elements of arrays do not go through it.
    Slot slot_ = Slot::skip;
    std::size_t depth_ = 0;     // containers open, skipped ones included
    std::size_t skipping_ = 0;  // containers open inside one the record does not need
    bool isObject_ = false;
    std::size_t elements_ = 0;  // values met so far in the message's content list
    std::optional<std::string> partType_, partText_;  // of the list element being read
};

// Checks a text without keeping anything of it.
class Checker : public Events {
public:

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        // True only if the very first event opens an object. In [{}] the array has set started_
        // before the inner object comes.
        if (depth_ == 0 && !started_) isObject = true;
        return open();
    }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t&) { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Set at the opening brace, so it is true for a text cut off later as well; it counts only
    // together with a successful parse.
    bool isObject = false;

private:
    bool value() {
        started_ = true;
        return true;
    }
    bool open() {
        started_ = true;
        // The increment gives at least 1 and so reads as true; at the limit it is not reached, and
        // the false stops the parse.
        return depth_ < maxDepth && ++depth_;
    }
    bool close() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
    bool started_ = false;
};

}  // namespace

bool TranscriptRecord::isObject(std::string_view text) {
    Checker checker;
    try {
        // sax_parse also rejects anything but white space after the value, so {} {} is not one
        // object.
        return json::sax_parse(text.begin(), text.end(), &checker) && checker.isObject;
    } catch (const json::exception&) {
        return false;
    }
}

std::optional<TranscriptRecord> TranscriptRecord::read(std::string_view line) {
    // A new Reader for each line: its frames, counters and record are not reset between parses.
    Reader reader;
    try {
        // A line cut off midway may have filled several fields by then; they are discarded with
        // the reader.
        if (!json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
    } catch (const json::exception&) {
        // Only the JSON library's exceptions become an empty result; others, such as
        // std::bad_alloc, pass on to the caller.
        return std::nullopt;
    }
    return reader.result();
}

}  // namespace tarvish
