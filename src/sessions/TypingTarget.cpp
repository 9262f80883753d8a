/*
 * Carries keys and text to an outside terminal as typed lines, or to a tab's own terminal through
 * send(), with text sanitised on both ways.
 */
#include "sessions/TypingTarget.hpp"

#include "sessions/DetachedTarget.hpp"
#include "sessions/SessionTerminal.hpp"
#include "sessions/TypedText.hpp"

namespace tarvish {

namespace {
constexpr const char* submitKey = "\r";
}  // namespace

void OutsideTyping::type(const std::string& line) {
    // Copied so that the callback does not depend on this object still existing when it runs.
    Failed failed = failed_;
    target_->typeLine(line, [failed](const std::optional<std::string>& why) {
        if (why && failed) failed(*why);
    });
}

void OutsideTyping::typeKeys(const std::string& keys) {
    if (keys != submitKey) type(keys);
}

void OutsideTyping::typeText(const std::string& text) { type(TypedText::sanitize(text)); }

void SessionTerminal::typeKeys(const std::string& keys) { send(keys); }

void SessionTerminal::typeText(const std::string& text) { send(TypedText::pasteBytes(text, bracketedPaste())); }

void SessionTerminal::takeFocus() {
    if (inWindow()) focus();
}

}  // namespace tarvish
