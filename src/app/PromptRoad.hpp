#pragma once
// PromptRoad is the "pending" request: what happens between the moment the user presses Return
// in Claude Code and the moment Claude starts working. Claude Code's UserPromptSubmit and
// PostToolUse hooks send it through the command-line tool and print the answer line, which
// Claude Code reads as the hook's output.
//
// A prompt a person typed is merged with its duplicate copy (PromptOnce), held while listen-only
// is on, shown at once in the chat, counted as a turn of the chat's room, and may start a guest
// mention round; then it is answered with extra context for Claude: the texts queued for Claude
// and a rule on how to reply (typed at the computer, or on the phone). A PostToolUse, or a prompt
// the core script does not count as a person's, only collects the queued texts.
//
// Entered from AppState::handle. Main thread; answers that come later (a mention round, the
// hand-out to duplicate copies) are given on the main thread too.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppState.hpp"
#include "room/RoomStore.hpp"

namespace tarvish {

namespace PromptRoad {

using Answer = std::function<void(std::optional<std::string>)>;

inline constexpr const char* listenOnlyBlock =
    R"({"decision":"block","reason":"Listen Only is on: Tarvish keeps your message for Claude. Switch Listen Only off and Claude reads everything you said."})";
inline constexpr const char* computerRule =
    "The user typed this message at the computer, in the terminal with Tarvish under it.";
inline constexpr const char* phoneRule =
    "RULES: the user is messaging you from the Tarvish iPhone app, remotely, on a small screen; they can't see the "
    "terminal or the computer. Reply in 1-3 short plain lines: no tables, no code blocks, no long lists, no file "
    "dumps. Anything they must do goes in a Tarvish ask (it reaches their phone). Things only on the computer (a "
    "local file, localhost, file manager) wait until they're back at the computer.";
inline constexpr const char* queuedLead =
    "Tarvish (the bar under this terminal) reports what the user just did there, in their words: ";

// How long a mention round waits for its guests, and the least it waits after the key panel.
inline constexpr double mentionWaitSeconds = 165;
inline constexpr double leastMentionWaitSeconds = 10;

// The fields of a "pending" request.
struct PendingRequest {
    std::string txSession;
    std::string tty;
    std::string event = "UserPromptSubmit";
    std::optional<std::string> plugin;   // "1" for the plugin's copy
    std::optional<std::string> prompt;   // the payload's prompt
    std::string promptId;                // the payload's prompt_id

    static PendingRequest from(const JSONValue& request);
};

// The "pending" kind: answers through reply once (possibly much later), or, for a duplicate
// copy, through the hand-out of the copy that does the work.
void pending(AppState& app, const JSONValue& request, AppState::Reply reply);

// The extra-context answer: the rule (person's prompts only) and the queued texts; "" when there
// is nothing to say.
std::string contextAnswer(AppState& app, const PendingRequest& request, bool person);

// "A", "A and B", "A, B and C".
std::string namesList(const std::vector<std::string>& names);
// The room's answer to a person's prompt: a stop ("<names> left") when the prompt sent guests
// away and nobody takes a turn on it; none when the prompt goes on.
std::optional<std::string> roomStop(const std::vector<std::string>& left, const RoomStore::Round& round);

// Starts the mention round of a person's prompt that contains "@". True when the round (or the
// add-a-key panel before it) has taken the request over; it then answers through `answer`,
// itself or by running wayBack (the context answer).
bool startMentions(AppState& app, const std::shared_ptr<Session>& session, const std::string& prompt,
                   const std::string& event, Answer answer, std::function<void()> wayBack);

}  // namespace PromptRoad
}  // namespace tarvish
