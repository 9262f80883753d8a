#pragma once
// Text counts and cuts user-perceived characters (grapheme clusters), so that every cap such as
// "at most 80 characters" is applied the same way everywhere and never splits a UTF-8 sequence,
// an emoji with its modifiers, or a letter from its accent. Any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::Text {

// The number of user-perceived characters in UTF-8 text (each invalid sequence counts one).
size_t count(std::string_view utf8);

// The first `limit` user-perceived characters.
std::string prefix(std::string_view utf8, size_t limit);

// The text when it has at most `limit` characters; else its first `limit - ellipsis length`
// characters followed by the ellipsis, so the result has exactly `limit` characters.
std::string truncate(std::string_view utf8, size_t limit, std::string_view ellipsis = "\u2026");

// Whether the bytes are valid UTF-8; and the text with each invalid sequence replaced by U+FFFD,
// where the longest start of a valid sequence counts as one (Unicode's recommended practice:
// "\xE2\x82z" gives one U+FFFD and "z"; a stray or overlong byte is one sequence each).
bool isValidUtf8(std::string_view bytes);
std::string validUtf8(std::string_view bytes);

// Trims blanks, tabs and line breaks from both ends.
std::string trim(std::string_view text);

// Trims blanks and tabs from both ends; line breaks stay (a typed line break counts).
std::string trimBlanks(std::string_view text);

// The parts with `between` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view between);

// A character that a name kept for files and ids may hold: a letter or number of any script,
// "-" or "_".
bool isNameChar(char32_t c);

// A new random UUID in lower case.
std::string newUuid();

// A string GLib handed over, copied and then freed with g_free; empty for null.
std::string takeGString(char* s);

}  // namespace tarvish::Text
