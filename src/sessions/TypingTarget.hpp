#pragma once
// TypingTarget is where a session's typing goes: the tab's own terminal (every SessionTerminal
// is one) or the outside terminal an attached session runs in (OutsideTyping). Nothing types
// into a target directly: Session::typeKeys and Session::paste are the one way in, and they
// check Session::canType() first, so every path that types on someone's behalf (Session's
// typing steps, the action runner through its host, a bar item's keys, dictation, the debug
// command, the Claude Code install) is guarded the same way, and every text goes through the
// one sanitiser, TypedText. Main thread.
#include <functional>
#include <memory>
#include <string>

namespace tarvish {

class DetachedTarget;

class TypingTarget {
public:
    virtual ~TypingTarget() = default;

    // Raw keys (Ctrl-U, "\r", ESC [A...).
    virtual void typeKeys(const std::string& keys) = 0;
    // A text for Claude Code's input box, sanitised here (TypedText); not submitted.
    virtual void typeText(const std::string& text) = 0;
    // A line break inside a text stays a line break (a tab's terminal in bracketed-paste mode);
    // otherwise it would arrive as Enter.
    virtual bool keepsLineBreaks() const = 0;
    // Gives the target the keyboard focus when it is in a window of ours.
    virtual void takeFocus() = 0;
};

// An outside terminal as a typing target: every text and every key sequence arrives as one
// submitted line, so a lone "\r" (which its typed line already submitted) is not sent. A line
// that could not be typed is told to `failed` (the session's bar shows it).
class OutsideTyping : public TypingTarget {
public:
    using Failed = std::function<void(const std::string& why)>;
    explicit OutsideTyping(std::shared_ptr<DetachedTarget> target, Failed failed = {})
        : target_(std::move(target)), failed_(std::move(failed)) {}

    void typeKeys(const std::string& keys) override;
    void typeText(const std::string& text) override;
    bool keepsLineBreaks() const override { return false; }
    void takeFocus() override {}  // not a window of ours

    const std::shared_ptr<DetachedTarget>& target() const { return target_; }

private:
    void type(const std::string& line);

    std::shared_ptr<DetachedTarget> target_;
    Failed failed_;
};

}  // namespace tarvish
