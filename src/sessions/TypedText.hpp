#pragma once
// TypedText is the one sanitiser for text that the application types into a terminal on
// someone else's behalf: a message from the phone, a guest's words, dictation, a kept message,
// a button's prompt. Such text must arrive as text: it may not carry keys. So every control
// character except tab and line feed is removed (a carriage return becomes a line feed, since
// it is a line break in the text but Enter as a key), invalid UTF-8 becomes U+FFFD, and with
// that ESC is gone, so the end-of-paste marker ESC [ 201 ~ can never appear inside a paste and
// nothing after it can run as keystrokes. Pure functions; any thread.
#include <string>
#include <string_view>

namespace tarvish::TypedText {

// The text without C0 controls (except tab and line feed), DEL or C1 controls; "\r\n" and a
// lone "\r" become "\n"; invalid UTF-8 sequences become U+FFFD.
std::string sanitize(std::string_view text);

// The bytes to write for a paste of `text` (sanitised): wrapped in ESC [200~ … ESC [201~ when
// the program turned bracketed paste on, else the text alone.
std::string pasteBytes(std::string_view text, bool bracketed);

}  // namespace tarvish::TypedText
