#pragma once
// Asker asks guests: for @mentions in a prompt, as a room turn, or about a selection. This is
// the part the central state and the socket need; the asking work fills in the guests' answers.
// Main thread.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/JSONValue.hpp"
#include "room/AskPick.hpp"
#include "room/AskedAnswer.hpp"

namespace tarvish {

class CoreEngine;
class Session;

namespace Asker {

// The chat key: the Claude Code session id of the session's bar when known, else its own id.
std::string storeKey(const Session& session);

struct Mentions {
    std::vector<std::string> guests;  // mentioned guests that can answer
    bool claude = false;
};
Mentions mentioned(const std::string& prompt);

// Asks each guest in turn; finished gets every answer on the main thread.
void askMentions(const std::string& prompt, const std::vector<std::string>& guests, Session& session,
                 std::function<void(std::vector<AskedAnswer>)> finished);
void askRoom(const std::string& prompt, const std::vector<std::string>& guests, Session& session);
// Asks a guest that just joined the room for its greeting.
void welcome(const std::string& guest, Session& session);
// One object per answer (who, text, failed) and one per late guest ("No reply in time.").
JSONValue mentionList(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late);
// The stop for a prompt that mentioned only guests: reply is {"continue":false,"stopReason":…}
// with the answers as the core script shows them (groupMentionShown), or "No reply came back."
// when it shows nothing; aside is the script's note for Claude's next message (groupMentionAside),
// empty when none.
std::pair<std::string, std::string> mentionStop(const std::vector<AskedAnswer>& answers,
                                                const std::vector<std::string>& late, const std::string& prompt,
                                                CoreEngine& engine);

// Asks a guest about a piece of text (its subject `about`); the answer joins the chat after the
// item `after`. Until the asking work lands nobody is asked.
void ask(const AskPick& pick, const std::string& text, const std::string& about, const std::shared_ptr<Session>& session,
         const std::string& after);

// Until the asking work lands no guest can answer. A test gives guests a voice here: when set,
// mentioned() and askMentions() use these.
struct Voices {
    std::function<Mentions(const std::string& prompt)> mentioned;
    std::function<void(const std::string& prompt, const std::vector<std::string>& guests, Session& session,
                       std::function<void(std::vector<AskedAnswer>)> finished)>
        askMentions;
};
extern Voices voices;

}  // namespace Asker
}  // namespace tarvish
