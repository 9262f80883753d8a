// libFuzzer target over one transcript line: the chat's reader (TranscriptRecord::read, which
// takes its fields from the parser's events) against the same fields read from the whole
// parsed document (JSONValue::parse). Both must accept the same lines and give the same fields;
// a line the byte test rules out must be one that adds no chat item; and the parser must take
// the line, after what came before, without a crash under the sanitizers.
//
// Built only with -DTARVISH_FUZZ=ON by `make fuzz` (clang, its own build tree).
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "transcript/ChatLog.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"
#include "platform/TranscriptRecord.hpp"

namespace {

using namespace tarvish;

std::optional<std::string> str(const JSONValue& o, std::string_view key) {
    auto v = o[key];
    return v ? v->string() : std::nullopt;
}

bool isTrue(const JSONValue& o, std::string_view key) {
    auto v = o[key];
    return v && v->boolean() == true;
}

// A string, or a list whose objects give their "text" strings (only those whose "type" is
// "text" when `onlyText`).
TranscriptRecord::Text textOf(const std::optional<JSONValue>& v, bool onlyText) {
    TranscriptRecord::Text out;
    if (!v) return out;
    out.string = v->string();
    if (auto list = v->array()) {
        out.list = true;
        for (const auto& e : *list) {
            if (!e.isObject()) continue;
            if (onlyText && str(e, "type") != "text") continue;
            if (auto t = str(e, "text")) out.parts.push_back(*t);
        }
    }
    return out;
}

// The fields the chat reads, taken from the whole document.
std::optional<TranscriptRecord> fromDocument(std::string_view line) {
    auto doc = JSONValue::parse(line);
    if (!doc || !doc->isObject()) return std::nullopt;
    const JSONValue& d = *doc;
    TranscriptRecord r;
    r.type = str(d, "type");
    r.uuid = str(d, "uuid");
    r.timestamp = str(d, "timestamp");
    r.operation = str(d, "operation");
    r.content = str(d, "content");
    r.isSidechain = isTrue(d, "isSidechain");
    r.isMeta = isTrue(d, "isMeta");
    r.isCompactSummary = isTrue(d, "isCompactSummary");
    r.isVisibleInTranscriptOnly = isTrue(d, "isVisibleInTranscriptOnly");
    if (auto m = d["message"]; m && m->isObject()) {
        r.model = str(*m, "model");
        r.messageId = str(*m, "id");
        auto content = (*m)["content"];
        if (content) r.messageText = content->string();
        if (auto list = content ? content->array() : std::nullopt) {
            r.messageList = true;
            for (std::size_t i = 0; i < list->size(); ++i) {
                const JSONValue& b = (*list)[i];
                if (!b.isObject()) continue;
                TranscriptRecord::Block block;
                block.position = i;
                block.type = str(b, "type");
                block.id = str(b, "id");
                block.text = str(b, "text");
                block.thinking = str(b, "thinking");
                block.name = str(b, "name");
                block.toolUseId = str(b, "tool_use_id");
                if (auto e = b["is_error"]) block.isError = e->boolean();
                if (auto input = b["input"]; input && input->isObject()) {
                    block.hasInput = true;
                    block.description = str(*input, "description");
                    block.command = str(*input, "command");
                    block.filePath = str(*input, "file_path");
                    block.pattern = str(*input, "pattern");
                    block.query = str(*input, "query");
                }
                block.content = textOf(b["content"], false);
                r.blocks.push_back(std::move(block));
            }
        }
    }
    if (auto a = d["attachment"]; a && a->isObject()) {
        TranscriptRecord::Attachment att;
        att.type = str(*a, "type");
        att.commandMode = str(*a, "commandMode");
        if (auto origin = (*a)["origin"]; origin && origin->isObject()) {
            att.originIsObject = true;
            att.originKind = str(*origin, "kind");
        }
        att.prompt = textOf((*a)["prompt"], true);
        r.attachment = std::move(att);
    }
    return r;
}

[[noreturn]] void finding(const char* what, std::string_view line) {
    std::fprintf(stderr, "ChatLogFuzz: %s on the line: %.*s\n", what, static_cast<int>(std::min<std::size_t>(line.size(), 400)),
                 line.data());
    std::abort();
}

ChatLog::Parser* parser = nullptr;
std::int64_t lineNo = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The follower hands out lines without their line end, as valid UTF-8.
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    raw = raw.substr(0, raw.find('\n'));
    const std::string line = Text::validUtf8(raw);

    const auto ours = TranscriptRecord::read(line);
    const auto reference = fromDocument(line);
    if (ours.has_value() != reference.has_value()) finding(ours ? "accepted only by the reader" : "accepted only by the document", line);
    if (ours && !(*ours == *reference)) finding("different fields", line);
    if (TranscriptRecord::isObject(line) != reference.has_value()) finding("isObject disagrees", line);

    // A line the byte test rules out adds nothing.
    if (reference && !ChatLog::Parser::mayMatter(line)) {
        ChatLog::Parser alone;
        alone.handle(*reference, 0);
        if (!alone.items().empty() || !alone.held().empty()) finding("the byte test dropped a line that adds an item", line);
    }

    if (!parser) parser = new ChatLog::Parser;
    parser->feed(line, lineNo++);
    auto items = parser->result([](const std::string& t) { return t.size() % 2 == 0; },
                                [](const std::string& t) { return t.size() % 3 == 0; });
    if (items.size() > ChatLog::Parser::shownItems + parser->held().size()) finding("too many items", line);
    return 0;
}
