#include "sessions/TypedText.hpp"

#include "platform/Text.hpp"

namespace tarvish::TypedText {

namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

}  // namespace

std::string sanitize(std::string_view text) {
    const std::string valid = Text::validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c == '\r') {
            // A line break written the old way; as a key it would be Enter.
            if (i + 1 < valid.size() && valid[i + 1] == '\n') continue;
            out.push_back('\n');
        } else if (c == '\t' || c == '\n') {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            continue;  // ESC, Ctrl-U, Ctrl-C, backspace, DEL...
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            ++i;  // U+0080..U+009F: C1 controls (U+009B is a one-character CSI for some parsers)
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string pasteBytes(std::string_view text, bool bracketed) {
    std::string clean = sanitize(text);
    if (!bracketed) return clean;
    std::string out;
    out.reserve(clean.size() + pasteStart.size() + pasteEnd.size());
    out.append(pasteStart).append(clean).append(pasteEnd);
    return out;
}

}  // namespace tarvish::TypedText
