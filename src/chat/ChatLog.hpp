#pragma once
// ChatLog holds the rules for turning Claude Code's transcript and screen into chat texts. This
// is the part the terminal sessions need (the messages Claude Code shows as queued, and the
// wrapper Claude Code puts around pasted text); the transcript parser and the chat rules fill in
// the rest. Pure functions; any thread.
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tarvish::ChatLog {

// An opening or closing pasted_content tag (also the escaped closing form "<\/…>"), with the
// spaces and tabs around it and one following line end.
const std::regex& pasteTag();

// The texts of the messages Claude Code shows as queued on screen, top first. Rows are the
// screen's texts, top row first; `queuedLook`, when given, flags the rows drawn the way Claude
// Code draws a queued message (its prompt glyph and its text in the same colour).
std::vector<std::string> queuedOnScreen(const std::vector<std::string>& rows,
                                        const std::optional<std::vector<bool>>& queuedLook = std::nullopt);

}  // namespace tarvish::ChatLog
