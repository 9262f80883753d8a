#include "core/PlainStretch.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvish::PlainStretch {
namespace {

// The first byte in [from, to) that is not plain text, or `to`. Plain text is what the script's
// escape stripping leaves as it is: printable characters, tabs and line breaks (bytes of UTF-8
// sequences included).
size_t firstNotPlain(std::string_view text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\n' || c == '\r' || c == '\t') continue;
        return i;
    }
    return to;
}

// Where the line holding text[i] starts.
size_t lineStart(std::string_view text, size_t i) {
    const size_t previousBreak = i == 0 ? std::string_view::npos : text.rfind('\n', i - 1);
    return previousBreak == std::string_view::npos ? 0 : previousBreak + 1;
}

// Just after the line break that ends the line holding text[i]; `limit` when none comes before it.
size_t lineEnd(std::string_view text, size_t i, size_t limit) {
    const size_t next = text.find('\n', i);
    return next == std::string_view::npos || next >= limit ? limit : next + 1;
}

}  // namespace

GRegex* compile(const std::string& pattern) {
    if (pattern.empty()) return nullptr;
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern.c_str(),
                                static_cast<GRegexCompileFlags>(G_REGEX_CASELESS | G_REGEX_RAW | G_REGEX_OPTIMIZE),
                                static_cast<GRegexMatchFlags>(0), &error);
    g_clear_error(&error);
    return regex;
}

std::string shortened(std::string_view output, const GRegex* pattern) {
    if (!pattern || output.size() < leftOutAtLeast + keptEnd) return {};
    // The middle runs from after the first line to the start of the line in which the kept end
    // begins: whole lines only, so nothing is joined that was apart.
    const size_t firstBreak = output.find('\n');
    if (firstBreak == std::string_view::npos) return {};
    const size_t from = firstBreak + 1;
    const size_t lastBreak = output.rfind('\n', output.size() - keptEnd - 1);
    if (lastBreak == std::string_view::npos || lastBreak < from) return {};
    const size_t to = lastBreak + 1;
    if (to - from < leftOutAtLeast) return {};

    // The stretches left out: runs of plain lines in the middle that the pattern finds nothing
    // in, each long enough to be worth it. A line with an escape sequence or a control
    // character stays, and so does a line the pattern matches; a flood that follows a prompt
    // (its colours and title) or that holds an address here and there still loses its plain
    // runs.
    std::vector<std::pair<size_t, size_t>> leftOut;
    size_t left = 0;
    size_t pos = from;
    while (to - pos >= leftOutAtLeast) {
        // [pos, runEnd): whole plain lines; the line at runEnd (if any) is not plain.
        const size_t bad = firstNotPlain(output, pos, to);
        const size_t runEnd = bad == to ? to : std::max(pos, lineStart(output, bad));
        size_t start = pos;
        while (runEnd - start >= leftOutAtLeast) {
            const std::string_view run = output.substr(start, runEnd - start);
            GMatchInfo* info = nullptr;
            const bool found = g_regex_match_full(pattern, run.data(), static_cast<gssize>(run.size()), 0,
                                                  static_cast<GRegexMatchFlags>(0), &info, nullptr);
            int matchStart = 0, matchEnd = 0;
            if (found) g_match_info_fetch_pos(info, 0, &matchStart, &matchEnd);
            g_match_info_free(info);
            if (!found) {
                leftOut.emplace_back(start, runEnd);
                left += runEnd - start;
                break;
            }
            // The matching line stays; what comes before it may go, and the rest is looked at.
            const size_t matchLine = std::max(start, lineStart(output, start + static_cast<size_t>(matchStart)));
            if (matchLine - start >= leftOutAtLeast) {
                leftOut.emplace_back(start, matchLine);
                left += matchLine - start;
            }
            start = lineEnd(output, start + static_cast<size_t>(matchStart), runEnd);
        }
        pos = bad == to ? to : lineEnd(output, bad, to);
    }
    if (leftOut.empty()) return {};
    std::string out;
    out.reserve(output.size() - left);
    size_t kept = 0;
    for (const auto& [a, b] : leftOut) {
        out.append(output.substr(kept, a - kept));
        kept = b;
    }
    out.append(output.substr(kept));
    return out;
}

}  // namespace tarvish::PlainStretch
