#include "transcript/ChatMarkdown.hpp"

#include <md4c.h>

#include <optional>

#include "platform/LateLibrary.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatMarkdown {

namespace {

// Each line goes to the parser behind a no-break space: no block construct can start with it,
// so the whole text is one paragraph of inline text, and the line's own leading blanks stay.
constexpr std::string_view lineLead = "\u00A0";

struct Builder {
    Rendered out;
    std::vector<std::pair<std::size_t, Style>> open;
    bool lineStart = true;

    void append(std::string_view text) {
        if (lineStart && text.substr(0, lineLead.size()) == lineLead) text.remove_prefix(lineLead.size());
        if (text.empty()) return;
        out.text.append(text);
        lineStart = false;
    }
    void lineEnd() {
        out.text += '\n';
        lineStart = true;
    }
};

std::optional<Style> styleOf(MD_SPANTYPE type) {
    switch (type) {
        case MD_SPAN_EM: return Style::emphasis;
        case MD_SPAN_STRONG: return Style::strong;
        case MD_SPAN_CODE: return Style::code;
        case MD_SPAN_A: return Style::link;
        case MD_SPAN_DEL: return Style::strike;
        default: return std::nullopt;
    }
}

int enterBlock(MD_BLOCKTYPE, void*, void*) { return 0; }
int leaveBlock(MD_BLOCKTYPE, void*, void*) { return 0; }

int enterSpan(MD_SPANTYPE type, void*, void* data) {
    auto& b = *static_cast<Builder*>(data);
    if (auto style = styleOf(type)) b.open.emplace_back(b.out.text.size(), *style);
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* data) {
    auto& b = *static_cast<Builder*>(data);
    auto style = styleOf(type);
    if (!style) return 0;
    for (auto it = b.open.rbegin(); it != b.open.rend(); ++it) {
        if (it->second != *style) continue;
        if (it->first < b.out.text.size()) b.out.spans.push_back({it->first, b.out.text.size(), *style});
        b.open.erase(std::next(it).base());
        break;
    }
    return 0;
}

int text(MD_TEXTTYPE type, const MD_CHAR* chars, MD_SIZE size, void* data) {
    auto& b = *static_cast<Builder*>(data);
    switch (type) {
        case MD_TEXT_SOFTBR:
        case MD_TEXT_BR: b.lineEnd(); break;
        case MD_TEXT_NULLCHAR: b.append("\uFFFD"); break;
        default: b.append(std::string_view(chars, size)); break;  // entities as typed
    }
    return 0;
}

// md4c is opened when the chat first styles a text, not at every start; without it the chat
// shows Claude's text as typed, unstyled (the system log says why, once).
decltype(&md_parse) parse() {
    static const decltype(&md_parse) loaded = [] {
        decltype(&md_parse) function = nullptr;
        LateLibrary(TARVISH_MD4C_LIBRARY, "chat Markdown").get("md_parse", function);
        return function;
    }();
    return loaded;
}

}  // namespace

Rendered render(std::string_view markdown) {
    const std::string valid = Text::isValidUtf8(markdown) ? std::string(markdown) : Text::validUtf8(markdown);
    const auto mdParse = parse();
    if (!mdParse) return {valid, {}};
    std::string input;
    input.reserve(valid.size() + valid.size() / 16 + 4);
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = valid.find('\n', from);
        input.append(lineLead);
        input.append(valid, from, nl == std::string::npos ? std::string::npos : nl - from);
        if (nl == std::string::npos) break;
        input += '\n';
        from = nl + 1;
    }
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    Builder b;
    if (mdParse(input.data(), static_cast<MD_SIZE>(input.size()), &parser, &b) != 0) return {valid, {}};
    return b.out;
}

}  // namespace tarvish::ChatMarkdown
