#pragma once
// PaneChat: which Claude Code chat runs in an outside terminal's pane, asked of Claude Code
// itself. Each running Claude Code keeps a file <claude dir>/sessions/<pid>.json whose
// "sessionId" names the chat it has open now (a fresh id before the first prompt, a new one after
// /clear, the resumed one after /resume) and whose "cwd" is the folder it started in. The chat's
// transcript is <claude dir>/projects/<folder name>/<sessionId>.jsonl, whether or not it exists
// yet. Any thread.
#include <optional>
#include <string>

namespace tarvish::PaneChat {

struct Chat {
    std::string sessionId;  // 36 characters: hexadecimal digits and dashes
    std::string cwd;        // where that Claude Code started; empty when its file does not say
};

// The chat of a session file's text; none when the text names no valid session id.
std::optional<Chat> fromSessionFile(const std::string& text);

// The chat of the Claude Code process on the terminal `tty`; none when none runs there or its
// session file does not name one. claudeDir: ~/.claude by default.
std::optional<Chat> on(const std::string& tty, const std::optional<std::string>& claudeDir = std::nullopt);

}  // namespace tarvish::PaneChat
