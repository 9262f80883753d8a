#pragma once
// Asker asks guests: named by @mention in a prompt (AskerMentions.cpp), taking their room turn
// after Claude, handed the word or greeting the room (AskerRoom.cpp), each through one engine
// (start): the pending answer is stored and shown on the main thread, the prompt is made and
// answered on Background (up to 180 s), and the finished answer comes back to the main thread
// and replaces the pending one under the same id. answer() and run() are the blocking answering
// (AskerAnswer.cpp): an API guest through its provider, a Claude guest through the Claude Code
// command line. Main thread, except answer() and run() (workers).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/JSONValue.hpp"
#include "room/AskPick.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class CoreEngine;
class Session;

namespace Asker {

// The chat key: the Claude Code session id of the session's bar when known, else its own id.
std::string storeKey(const Session& session);

// --- The blocking answering (workers) ---
struct Answered {
    std::string text;  // the answer, or readable words when failed
    bool failed = false;
    std::optional<std::string> problem;  // "key", "keychain", "other" or the provider's word
    bool operator==(const Answered&) const = default;
};
Answered answer(const std::string& who, const std::string& prompt, const std::optional<std::string>& cwd);
struct Ran {
    std::string text;
    bool failed = false;
};
// A Claude model through `claude -p`, the prompt on standard input, no tools.
Ran run(const std::string& model, const std::string& prompt, const std::optional<std::string>& cwd);
// The longest a Claude guest may take (tests shorten it).
double& claudeSeconds();
// Who answers the guests' prompts: answer() unless a test stands in for the providers and the
// command line outside the process.
using Answerer = std::function<Answered(const std::string& who, const std::string& prompt,
                                        const std::optional<std::string>& cwd)>;
Answerer& answerer();

// Keys and tokens in a text that goes to a provider, each replaced by "[secret removed]".
std::string withoutSecrets(const std::string& text);
// Every secret the share rule knows (the core script's secretScrub: keys, passwords, logins in
// web addresses, private keys), and the shapes above whatever the script says; `removed` gets
// the kinds taken out. Main thread.
std::string withoutSecrets(const std::string& text, CoreEngine& engine, std::vector<std::string>* removed = nullptr);

// --- The engine (main thread) ---
using PromptFn = std::function<std::string(const std::string& who)>;  // called on the worker
using ShapeFn = std::function<bool(AskedAnswer&)>;                    // may change it; false: not stored
using UpdateFn = std::function<void(const AskedAnswer&)>;
struct Request {
    std::string who, job = "ask", mode = "context", question, about;
    PromptFn prompt;
    std::weak_ptr<Session> session;  // none: nothing is stored
    std::optional<std::string> after, forPrompt;
    bool silent = false;  // no pending record stored, no writing shown
    ShapeFn shape;
    bool followUp = false;
    UpdateFn update;
    // The chat the asking belongs to, fixed when it starts (a follow-up keeps its question's):
    // the answer lands there even when the session's chat key changes meanwhile.
    std::optional<std::string> chatKey;
};
// Starts one asking; the pending record at once.
AskedAnswer start(Request request);
// Asks again for a record that failed for want of a key, by its id.
std::map<std::string, std::function<void()>>& retries();
// Asks the picked guest about a piece of text (its subject `about`); the answer joins the chat
// after the item `after`. With the chat as context the guest gets the group prompt, else the
// text alone.
// `update` is told of the record when it is made, finished and retried.
AskedAnswer ask(const AskPick& pick, const std::string& text, const std::string& about,
                const std::shared_ptr<Session>& session, const std::string& after, UpdateFn update = {});
// Queues the answer for Claude's next message and says so on the tab's bar.
void sendToClaude(const AskedAnswer& answer, Session& session);
// The identifier to ask for a room name or a stored answer's who: a Claude model or a provider
// with its model as they are; a bare provider with its chosen model.
std::string identity(const std::string& who);

// --- Mentions ---
struct Mentions {
    std::vector<std::string> guests;  // mentioned guests that can answer
    bool claude = false;
};
Mentions mentioned(const std::string& prompt);
Mentions mentioned(const std::string& prompt, CoreEngine& engine);
// Asks each guest in turn, each seeing the answers before it; finished gets every answer on
// the main thread (at once for no guests). Only a guest's first finished answer moves the
// round on; a later answer of the same guest (after shares) replaces its entry.
void askMentions(const std::string& prompt, const std::vector<std::string>& guests, Session& session,
                 std::function<void(std::vector<AskedAnswer>)> finished);
// One object per answer (who, text, failed) and one per late guest ("No reply in time.").
JSONValue mentionList(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late);
// The hook answer for a prompt that mentioned Claude too: the answers (groupMentionContext,
// then `more` after a blank line when there is any) as context for Claude's prompt, and the
// script's groupMentionShown as the user's system message when it shows something.
JSONValue mentionContext(const std::vector<AskedAnswer>& answers, const std::vector<std::string>& late,
                         const std::string& event, const std::string& more, CoreEngine& engine);
// The stop for a prompt that mentioned only guests: reply is {"continue":false,"stopReason":…}
// with the answers as the core script shows them (groupMentionShown), or "No reply came back."
// when it shows nothing; aside is the script's note for Claude's next message (groupMentionAside),
// empty when none.
std::pair<std::string, std::string> mentionStop(const std::vector<AskedAnswer>& answers,
                                                const std::vector<std::string>& late, const std::string& prompt,
                                                CoreEngine& engine);

// --- The room ---
// The room's guests one after another after Claude answered; the said answers go to Claude as
// an aside. A newer message makes the round stale.
void askRoom(const std::string& prompt, const std::vector<std::string>& guests, Session& session);
// Lets a guest that raised its hand say its piece.
void speak(const AskedAnswer& raised, Session& session);
// Asks a guest that just joined the room for its greeting.
void welcome(const std::string& guest, Session& session);

}  // namespace Asker
}  // namespace tarvish
