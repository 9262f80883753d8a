#pragma once
// SessionServices: what a session's bar needs from the application beyond its tabs: the review
// rule of custom buttons, saving buttons into their stores, the notice when Claude is done, the
// socket path its commands are given and the words of the user's messages in its transcript. Owned here; the application implements it. Main
// thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class Session;
struct BarItem;

class SessionServices {
public:
    virtual ~SessionServices() = default;

    // A command a project's buttons file put on the bar that the user has not yet reviewed and
    // run from that project.
    virtual bool needsReview(const BarItem& item) const = 0;
    // The user ran the item's command from its card: it no longer needs the review.
    virtual void trustReviewed(const BarItem& item) = 0;
    // Saves a button into its scope's store; the id on success.
    virtual Result<std::string> saveButton(JSONValue button, Session& session) = 0;
    virtual Status saveButtons(const std::vector<JSONValue>& buttons) = 0;
    // The next time Claude stops in the session, the user is told (out loud too with speak).
    virtual void armDoneNotice(const std::string& sessionId, bool speak, const std::optional<std::string>& about) = 0;
    // The socket path shells and commands are given (empty when none).
    virtual const std::string& socketPath() const = 0;
    // The user's own messages in the session's transcript, normalised for matching against the
    // screen (none before the session has a transcript).
    virtual std::shared_ptr<const std::vector<std::string>> userMessageWords(const std::string& sessionId) = 0;
};

}  // namespace tarvish
