// The text rules of the chat: which user texts are Claude Code's own output, removing the
// pasted-content wrappers, titling a tool use, a tool result's text, queued prompts, dates.
#include <glib.h>

#include <algorithm>

#include "transcript/ChatLog.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatLog {

namespace {

// Compiled once; the patterns are fixed, so a failure to compile is a programming error.
// No JIT: PCRE2's interpreter keeps its backtracking on the heap, so a long text cannot
// exhaust the stack.
GRegex* compile(const char* pattern) {
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern, G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, &error);
    g_assert_no_error(error);
    return regex;
}

// A tag at the very start whose name is lower-case letters with at least one hyphen, followed by
// white space, ">" or "/".
const GRegex* harnessTag() {
    static GRegex* const regex = compile(R"(^<[a-z]+(-[a-z]+)+[\s>/])");
    return regex;
}

// The pasted_content tag itself; the blanks around it and the line end after it are taken by
// hand. The whole wrapper as one pattern, "[ \t]*<…>[ \t]*\n?", would retry its leading blanks
// from every blank of a long run: a paste of a megabyte of blanks before a tag would take hours.
const GRegex* pasteTagCore() {
    static GRegex* const regex = compile(R"(<\\?/?pasted_content(\s[^>]*)?>)");
    return regex;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string lastComponent(const std::optional<std::string>& path) {
    if (!path) return {};
    auto slash = path->rfind('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

std::string firstChars(const std::optional<std::string>& s, std::size_t n) { return s ? cap(*s, n) : std::string(); }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\n';
        out += parts[i];
    }
    return out;
}

}  // namespace

bool isHarness(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos || text[start] != '<') return false;
    std::string rest(text.substr(start));
    if (!Text::isValidUtf8(rest)) rest = Text::validUtf8(rest);
    return g_regex_match(harnessTag(), rest.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
}

std::string withoutPasteTags(std::string_view input) {
    if (input.find("pasted_content") == std::string_view::npos) return std::string(input);
    const std::string text = Text::isValidUtf8(input) ? std::string(input) : Text::validUtf8(input);
    std::string out;
    std::size_t kept = 0;  // text before this is in `out` or removed
    GMatchInfo* match = nullptr;
    g_regex_match_full(pasteTagCore(), text.c_str(), static_cast<gssize>(text.size()), 0, G_REGEX_MATCH_DEFAULT, &match,
                       nullptr);
    while (g_match_info_matches(match)) {
        gint from = 0, to = 0;
        g_match_info_fetch_pos(match, 0, &from, &to);
        std::size_t start = static_cast<std::size_t>(from), end = static_cast<std::size_t>(to);
        while (start > kept && blank(text[start - 1])) --start;
        while (end < text.size() && blank(text[end])) ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        out.append(text, kept, start - kept);
        kept = end;
        g_match_info_free(match);
        match = nullptr;
        if (kept >= text.size()) break;
        g_regex_match_full(pasteTagCore(), text.c_str(), static_cast<gssize>(text.size()), static_cast<gint>(kept),
                           G_REGEX_MATCH_DEFAULT, &match, nullptr);
    }
    if (match) g_match_info_free(match);
    out.append(text, kept, std::string::npos);
    return out;
}

std::string yours(std::string_view text) { return Text::trim(withoutPasteTags(text)); }

std::string resultText(const TranscriptRecord::Text& content) {
    if (content.string) return *content.string;
    return content.list ? joined(content.parts) : std::string();
}

std::string stepTitle(std::string_view name, const TranscriptRecord::Block& use) {
    if (name == "Bash") {
        if (use.description && !use.description->empty()) return *use.description;
        std::string line;
        if (use.command) {
            std::string_view rest(*use.command);
            while (true) {
                auto end = rest.find('\n');
                std::string_view piece = rest.substr(0, end);
                if (!piece.empty()) {
                    line = cap(piece, 80);
                    break;
                }
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
        return "Ran " + line;
    }
    if (name == "Edit" || name == "MultiEdit") return "Edited " + lastComponent(use.filePath);
    if (name == "Write") return "Wrote " + lastComponent(use.filePath);
    if (name == "Read") return "Read " + lastComponent(use.filePath);
    if (name == "Grep") return "Searched for " + firstChars(use.pattern, 40);
    if (name == "Glob") return "Looked for " + firstChars(use.pattern, 40);
    if (name == "WebSearch") return "Searched the web: " + firstChars(use.query, 50);
    if (name == "WebFetch") return "Read a web page";
    if (name == "Agent" || name == "Task") return "Asked a helper: " + firstChars(use.description, 50);
    if (name == "TodoWrite") return "Updated the to-do list";
    if (!name.empty()) return "Used " + std::string(name);
    return "Worked";
}

std::optional<std::string> queuedYou(const std::optional<TranscriptRecord::Attachment>& attachment) {
    if (!attachment || attachment->type != "queued_command") return std::nullopt;
    if (attachment->commandMode && *attachment->commandMode != "prompt") return std::nullopt;
    if (attachment->originIsObject && attachment->originKind && *attachment->originKind != "human") return std::nullopt;
    const auto& prompt = attachment->prompt;
    std::string text = yours(prompt.string ? *prompt.string : prompt.list ? joined(prompt.parts) : std::string());
    if (text.empty() || isHarness(text)) return std::nullopt;
    return text;
}

std::string cap(std::string_view text, std::size_t limit) {
    // A character is at least one byte, so a text this short is whole.
    if (text.size() <= limit) return Text::isValidUtf8(text) ? std::string(text) : Text::validUtf8(text);
    // Plain ASCII without carriage returns is one character a byte, and the byte after the cut
    // (ASCII too) cannot join the last one: the cut needs no character breaking.
    const std::string_view head = text.substr(0, limit + 1);
    if (std::all_of(head.begin(), head.end(), [](char c) { return c != '\r' && static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text.substr(0, limit));
    return Text::prefix(text, limit);
}

std::optional<Date> date(std::string_view iso) {
    // Only a date with its own zone: a date without one would be read in this computer's zone.
    const std::string text(iso);
    GDateTime* parsed = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (!parsed) return std::nullopt;
    const auto micros = g_date_time_to_unix(parsed) * 1'000'000 + g_date_time_get_microsecond(parsed);
    g_date_time_unref(parsed);
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970. A date
    // outside that (a year such as 9999 is valid ISO 8601) cannot be held and counts as none.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::microseconds>(Date::duration::max()).count();
    if (micros > limit || micros < -limit) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros)));
}

std::string text(const ChatItem& item) {
    struct Visitor {
        std::string operator()(const ChatItem::You& y) const { return y.text; }
        std::string operator()(const ChatItem::Claude& c) const { return c.text; }
        std::string operator()(const ChatItem::Note& n) const { return n.text; }
        std::string operator()(const AskedAnswer& a) const { return a.answer; }
        std::string operator()(const ChatItem::Work& w) const {
            std::string out;
            for (std::size_t i = 0; i < w.steps.size(); ++i) {
                if (i) out += "\n\n";
                out += w.steps[i].title;
                if (!w.steps[i].detail.empty()) out += "\n" + w.steps[i].detail;
            }
            return out;
        }
    };
    return std::visit(Visitor{}, item.kind);
}

int count(std::string_view text, const std::vector<ChatItem>& items) {
    const std::string wanted = Text::trim(text);
    int n = 0;
    for (const auto& item : items)
        if (auto* you = std::get_if<ChatItem::You>(&item.kind); you && Text::trim(you->text) == wanted) ++n;
    return n;
}

}  // namespace tarvish::ChatLog
