#include "sessions/TypingTarget.hpp"

#include "outside/DetachedTarget.hpp"
#include "sessions/SessionTerminal.hpp"
#include "sessions/TypedText.hpp"

namespace tarvish {

namespace {
constexpr const char* submitKey = "\r";
}  // namespace

void OutsideTyping::typeKeys(const std::string& keys) {
    if (keys != submitKey) target_->typeLine(keys);
}

void OutsideTyping::typeText(const std::string& text) { target_->typeLine(TypedText::sanitize(text)); }

void SessionTerminal::typeKeys(const std::string& keys) { send(keys); }

void SessionTerminal::typeText(const std::string& text) { send(TypedText::pasteBytes(text, bracketedPaste())); }

void SessionTerminal::takeFocus() {
    if (inWindow()) focus();
}

}  // namespace tarvish
