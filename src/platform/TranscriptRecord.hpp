#pragma once
// TranscriptRecord is what the chat reads of one line of a Claude Code transcript: the few
// fields that turn into chat items, typed, with everything else skipped. read() takes them
// straight from nlohmann's parser events and builds no tree: a transcript line can be megabytes
// of tool output of which the chat keeps 1,200 characters, and a tree per line would cost as much
// again as the parse.
//
// A field is set only when the line holds it with the expected JSON type; a repeated key keeps
// its last value, as JSONValue::parse does. A plain value, any thread. Beside JSONValue because
// it is the other reader that sees nlohmann.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

struct TranscriptRecord {
    // A text that arrives either as a string or as a list of objects with "text" strings.
    struct Text {
        std::optional<std::string> string;  // the value was a string
        bool list = false;                  // the value was an array
        std::vector<std::string> parts;     // of the list: the "text" strings that were picked
        bool operator==(const Text&) const = default;
    };

    // One object of a message's "content" list.
    struct Block {
        std::size_t position = 0;  // in the content list, counting every value from 0
        std::optional<std::string> type, id, text, thinking, name, toolUseId;
        std::optional<bool> isError;
        bool hasInput = false;  // "input" was an object
        // Of "input": the string fields the step titles read.
        std::optional<std::string> description, command, filePath, pattern, query;
        // "content" of a tool result: a string, or the "text" strings of the list's objects.
        Text content;
        bool operator==(const Block&) const = default;
    };

    struct Attachment {
        std::optional<std::string> type, commandMode;
        bool originIsObject = false;
        std::optional<std::string> originKind;
        // "prompt": a string, or the "text" strings of the list's objects whose "type" is "text".
        Text prompt;
        bool operator==(const Attachment&) const = default;
    };

    std::optional<std::string> type, uuid, timestamp, operation, content;
    // Each true only when the line holds the boolean true.
    bool isSidechain = false, isMeta = false, isCompactSummary = false, isVisibleInTranscriptOnly = false;

    // "message" (an object, else counted as empty).
    std::optional<std::string> model;
    std::optional<std::string> messageId;    // the reply's id, shared by every line of one reply
    std::optional<std::string> messageText;  // "content" was a string
    bool messageList = false;                // "content" was an array
    std::vector<Block> blocks;               // its objects, in order

    std::optional<Attachment> attachment;  // "attachment" was an object
    bool operator==(const TranscriptRecord&) const = default;

    // The record of one line; none when the line is not valid JSON or not an object.
    static std::optional<TranscriptRecord> read(std::string_view line);
    // Whether the text is one valid JSON value whose top level is an object.
    static bool isObject(std::string_view text);
};

}  // namespace tarvish
