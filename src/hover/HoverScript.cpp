#include "hover/HoverScript.hpp"

#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"

namespace tarvish::HoverScript {

namespace {

// "undefined" is what a call that yields no value reads as.
std::string answer(std::string text) { return text == "undefined" ? std::string() : text; }

}  // namespace

std::string rowsJSON(const std::vector<std::string>& rows) {
    JSONValue::Array list;
    list.reserve(rows.size());
    for (const auto& r : rows) {
        if (!Text::isValidUtf8(r)) return "[]";
        list.emplace_back(r);
    }
    return JSONValue(std::move(list)).json();
}

std::optional<HoverBlock> block(CoreEngine& engine, const std::vector<std::string>& rows, int row, int col) {
    const std::string text = answer(engine.string("hoverBlock", {rowsJSON(rows), row, col}));
    if (text.empty()) return std::nullopt;
    return HoverBlock::decode(text);
}

std::string rangeText(CoreEngine& engine, const std::vector<std::string>& rows, int first, int startCol, int last,
                      int endCol) {
    return answer(engine.string("hoverRangeText", {rowsJSON(rows), first, startCol, last, endCol}));
}

std::string clean(CoreEngine& engine, const std::string& text, int width, const std::string& kind) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find('\n', from);
        lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    const std::string options = JSONValue::object({{"width", width}, {"kind", kind}}).json();
    std::string out = answer(engine.string("hoverClean", {rowsJSON(lines), options}));
    return out.empty() ? text : out;
}

std::string clean(CoreEngine& engine, const HoverSel& sel) {
    return clean(engine, sel.text, sel.wrapWidth, sel.kind == "code" ? "code" : "");
}

std::string mentionName(CoreEngine& engine, const std::string& who) {
    return answer(engine.string("guestMentionName", {who}));
}

}  // namespace tarvish::HoverScript
