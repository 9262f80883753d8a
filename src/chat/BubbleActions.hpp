#pragma once
// BubbleActions carries out what the bar under a selected chat bubble asks: copy its text, share
// it through the desktop or with a guest or the room, make a bar button of it, ask a guest about
// it. Sharing with a guest is the careful path: the core script cuts the text to what may be
// shared and looks for secrets in it, and a text that holds one is never shared. Whatever
// happens, the bubble is unselected afterwards. Failures are error toasts on the session's bar.
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/ChatLook.hpp"
#include "hover/HoverAction.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class Session;
struct SessionContext;

namespace BubbleActions {

// The guests a bubble can be shared with: the chat's room, then each of chatgpt, grok and
// gemini not in it whose provider has a saved key. None without a session.
std::vector<std::string> shareTargets(const Session* session,
                                      const std::function<bool(const std::string& provider)>& hasKey = {});

struct Context {
    std::shared_ptr<Session> session;     // none for a still picture, or once the session is gone
    std::shared_ptr<SessionContext> context;  // what the session was handed: its bar, the core script
    std::function<void()> unselect;       // clears the chat's selected bubble; run at the end
};

// Carries out one action for the bubble whose grab this is.
void act(const HoverAction& action, const ChatLook::Grab& grab, const Context& context);

// Carries out one control of a guest's answer in the chat: copy or share the answer's text, send
// it to Claude, or start a reply to the guest ("@Grok ") in Claude Code's input and give the
// terminal the keyboard. Without a session only copying and sharing do anything.
void answer(AnswerAction action, const AskedAnswer& answer, const Context& context);

// Whether the chat's room holds the guest who gave an answer, so that the answer offers its
// leaving: a member of the same provider; for a Claude model, the same model (each is a guest of
// its own).
bool inRoom(const std::vector<std::string>& room, const std::string& who);

// The sentences the share path shows.
inline constexpr const char* noGuest = "Share with a guest (chatgpt, grok, gemini, a Claude model) or room.";
inline constexpr const char* nothingToShare = "Give a file (--file) or a snippet (--text).";
inline constexpr const char* unchecked = "That couldn't be checked for secrets, so it isn't shared.";
std::string holdsSecret(const std::string& kind);

}  // namespace BubbleActions
}  // namespace tarvish
