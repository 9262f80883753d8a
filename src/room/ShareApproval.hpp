#pragma once
// ShareApproval asks the user, on the session's bar, whether parts of the project may go to a
// guest, and stores the parts after "Share": the files and diffs a guest asked for with NEED
// lines (request), or the part Claude asked to share (claude). Diffs are made by git and pull
// requests fetched by gh on Background, both as vetted argv; everything else runs on the main
// thread. Nothing is stored before the user's answer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "transcript/SharedPart.hpp"

namespace tarvish {

class CoreEngine;
class Session;

namespace ShareApproval {

// One line of a question.
struct Item {
    std::optional<SharedPart> share;    // stored on a yes; none when it cannot go, and for a pull request
    std::string title;                  // the need's title, or the path asked for when refused
    std::optional<std::string> problem; // why it cannot go
    std::optional<std::string> note;    // "fetched when you share", "left out: …", Claude's note
    std::optional<long long> pr;        // a pull request fetched on a yes
    std::vector<std::string> files;     // a diff's files whose changes go, listed under it
    bool operator==(const Item&) const = default;
};

// The chosen option, or none when the question went away unanswered.
using Reply = std::function<void(const std::optional<std::string>& choice)>;
using AskUser = std::function<void(const std::shared_ptr<Session>& session, const std::string& question,
                                   const std::vector<std::string>& options, const std::string& details, Reply reply)>;
// Who asks the user; the default puts the question on the session's bar (and answers none at
// once without a session or bar). Checks put a scripted answer here and the default back.
AskUser& askUser();
void askOnBar(const std::shared_ptr<Session>& session, const std::string& question,
              const std::vector<std::string>& options, const std::string& details, Reply reply);

// A guest's needs (the "needs" of the script's parseNeeds): prepares every item, asks one
// question, stores the parts of a "Share" under one new group (calling followUp once when any
// was stored) or one declined record otherwise. settled runs once at the very end, also when
// nothing was asked.
void request(const std::shared_ptr<Session>& session, const std::string& chatKey, const std::string& who,
             const std::vector<JSONValue>& needs, const std::string& root, std::function<void()> followUp,
             std::function<void()> settled = {});
// Claude's vetted part: done gets the JSON answer for Claude once the user answered.
void claude(const std::shared_ptr<Session>& session, const std::string& chatKey, const SharedPart& part,
            std::function<void(std::string)> done);

// The items of the needs, in their order (git runs on Background; done on the main thread).
// The script calls go to the session's application (the shared one without a session).
void collect(const std::weak_ptr<Session>& session, const std::vector<JSONValue>& needs, const std::string& to,
             const std::string& root, int turn, std::function<void(std::vector<Item>)> done);
// A diff as a part: the script's filterDiff keeps what may go (private files and lines holding
// secrets are left out and named in the note); a diff that still holds a secret becomes an item
// that cannot go. None when the diff reduces to nothing.
std::optional<Item> diffShare(CoreEngine& engine, const std::string& diff, const std::string& title,
                              const std::string& to, int turn);
// The list shown under the question.
std::string details(CoreEngine& engine, const std::vector<Item>& items);

// The argv to run for the script's answer to a diff need: git diff with the allowed options,
// revisions git knows and paths inside the project, never an external diff or text converter;
// none when anything else is asked. Runs git (rev-parse); call it off the main thread.
std::optional<std::vector<std::string>> diffArgv(const std::string& scriptAnswer, const std::string& root);
// The longest a diff and a pull request may take (tests shorten them).
double& diffSeconds();
double& pullRequestSeconds();

}  // namespace ShareApproval
}  // namespace tarvish
