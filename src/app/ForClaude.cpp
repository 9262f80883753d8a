// Messages for Claude: the per-session queue emptied into hook answers, the state line of
// Claude's bar question, and the user's own messages of a session.
#include <sys/stat.h>

#include <utility>

#include "app/AppState.hpp"
#include "chat/PromptBlocks.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

void AppState::queueForClaude(const std::string& sessionId, const std::string& text) {
    // A session that is gone would never take its queue.
    if (auto s = session(sessionId)) s->queueForClaude(text);
}

// The session gets the text and the predicate unchanged. With no open session under that id both
// are dropped, and the caller is not told.
void AppState::replaceForClaude(const std::string& sessionId, const std::string& text,
                                const std::function<bool(const std::string&)>& matches) {
    if (auto s = session(sessionId)) s->replaceForClaude(text, matches);
}

// An unknown session gives an empty list, the same as a session with nothing queued, so a caller
// can test empty() alone.
std::vector<std::string> AppState::takeForClaude(const std::string& sessionId) {
    auto s = session(sessionId);
    return s ? s->takeForClaude() : std::vector<std::string>{};
}

// The state picks the sentence. A record with question "Run tests", state "failed" and why "exit
// 1" gives: NOT ON SCREEN: the user tapped "Run tests"; it failed (exit 1).
std::string AppState::askSummary(const JSONValue& record, bool macOnly) {
    const std::string question = record.stringAt("question").value_or("");
    const std::string why = record.stringAt("why").value_or("");
    const std::string state = record.stringAt("state").value_or("");
    const bool pinned = record.boolAt("pinned").value_or(false);
    const std::string quoted = "\"" + question + "\"";
    // The leading blank belongs to the reason, so a sentence without one ends with no stray space.
    const std::string because = why.empty() ? std::string() : " (" + why + ")";

    if (state == "showing") {
        std::string line = "ON SCREEN NOW: " + quoted;
        if (pinned) line += " (pinned)";
        if (macOnly) line += ". On the computer only, not on the phone (it does something on the computer's screen)";
        return line;
    }
    if (state == "waiting") return "NOT ON SCREEN YET: " + quoted + " shows when the user stops typing or closes the form";
    if (state == "running") return "NOT ON SCREEN: the user tapped " + quoted + "; it is running now" + because;
    if (state == "done") return "NOT ON SCREEN: the user tapped " + quoted + "; it finished" + because;
    if (state == "failed") return "NOT ON SCREEN: the user tapped " + quoted + "; it failed" + because;
    if (state == "cancelled") return "NOT ON SCREEN: the user cancelled " + quoted;
    if (state == "timed out") return "NOT ON SCREEN: " + quoted + " went away by itself" + because;
    // A state that matches none of the names above, or a record without one, ends here.
    return "NOT ON SCREEN: " + quoted + " was cleared" + because;
}

std::vector<std::string> AppState::userMessageTexts(const std::string& sessionId) {
    // Called for its side effect: it brings the session's userTexts up to date, and the line after
    // next reads the raw texts from there.
    auto words = userMessageWords(sessionId);
    auto s = session(sessionId);
    return s && s->userTexts ? s->userTexts->texts : std::vector<std::string>{};
}

// The result is shared with the session's cache. A later call puts a new list in the cache and
// leaves the old one intact for whoever still holds it.
std::shared_ptr<const std::vector<std::string>> AppState::userMessageWords(const std::string& sessionId) {
    static const auto none = std::make_shared<const std::vector<std::string>>();
    auto s = session(sessionId);
    auto path = transcriptPath(sessionId);
    if (!s || !path) return none;
    struct stat st {};
    // The size is taken before the read. If the transcript grows in between, the smaller size is
    // noted and the next call reads again, so new messages are not missed.
    const std::uint64_t size = ::stat(path->c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (s->userTexts && s->userTexts->size == size && s->userTexts->path == *path) return s->userTexts->words;
    std::vector<std::string> texts;
    bool whole = true;
    for (const auto& message : *PhoneChatCache::shared().current(*path, &whole))
        if (message.stringAt("role") == std::optional<std::string>("user"))
            if (auto text = message.stringAt("text")) texts.push_back(*text);
    // The normalised copy must be made before texts is moved into the cache, which keeps both
    // forms.
    auto words = std::make_shared<const std::vector<std::string>>(PromptBlocks::normalise(texts));
    // A transcript still being read is read on at the next ask: its size is not noted.
    s->userTexts = Session::UserTexts{whole ? size : 0, *path, std::move(texts), words};
    return words;
}

}  // namespace tarvish
