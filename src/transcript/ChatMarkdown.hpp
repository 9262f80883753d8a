#pragma once
// ChatMarkdown renders one block of Claude's text with inline Markdown only: emphasis, strong
// emphasis, code spans, links and strikethrough are styled; headings, lists, quotes, fences and
// HTML are shown as typed, with the white space and line breaks as typed. The result is the
// text to show and its styled byte ranges, which the chat view turns into Pango attributes
// (never markup, so nothing in the text is read as markup). Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::ChatMarkdown {

enum class Style { strong, emphasis, code, link, strike };

struct Span {
    std::size_t start = 0, end = 0;  // byte offsets into Rendered::text, end excluded
    Style style = Style::strong;
    bool operator==(const Span&) const = default;
};

struct Rendered {
    std::string text;
    std::vector<Span> spans;
    bool operator==(const Rendered&) const = default;
};

// The text as shown; a text the parser rejects comes back plain, unchanged, and so does every
// text when the Markdown library (md4c, opened on first use) is missing.
Rendered render(std::string_view markdown);

}  // namespace tarvish::ChatMarkdown
