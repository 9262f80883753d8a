#pragma once
// ActivityExplain holds the "What's this?" answers of the activity panel and the one card that
// is open. The first time a card opens, the helper or process it is about is described in an
// info record, the core script turns that into a prompt, and the Claude model "claude-haiku-5-5"
// answers it through the Claude Code command line; the script then judges whether the answer
// says the thing is safe to stop. Answers are kept while the application runs; a failed ask is
// tried again the next time its card opens.
//
// Card keys: "h:" + a helper's id, "p:" + a process's key. Main thread; the transcript is read
// and the model asked on Background.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "activity/ActivityRecords.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class CoreEngine;
struct SessionContext;

class ActivityExplain {
public:
    struct State {
        enum class Kind { answer, failed, asking };
        Kind kind = Kind::asking;
        std::string text;   // the answer, or the one-sentence reason it failed
        bool safe = false;  // an answer the script judged safe to act on
        bool operator==(const State&) const = default;
        static State asking() { return {Kind::asking, {}, false}; }
        static State failed(std::string why) { return {Kind::failed, std::move(why), false}; }
        static State answer(std::string text, bool safe) { return {Kind::answer, std::move(text), safe}; }
    };
    struct Ran {
        std::string text;
        bool failed = false;
    };
    // Who answers: the Claude Code command line (model, prompt on standard input, working folder).
    using Runner = std::function<Ran(const std::string& model, const std::string& prompt,
                                     const std::optional<std::string>& cwd)>;

    static constexpr const char* model = "claude-haiku-5-5";

    // The store the live panel uses.
    static ActivityExplain& shared();
    // A fresh store with no answers and no open card, answering through the command line.
    ActivityExplain();
    explicit ActivityExplain(Runner runner);

    // The open sessions, where a Claude's folder and transcript are looked up, and their core
    // script (held weakly; the application sets it for the shared store). None: the
    // application's core script, and no folder or transcript.
    std::weak_ptr<SessionContext> sessions;
    Published<std::map<std::string, State>> states;
    Published<std::optional<std::string>> open;

    std::optional<State> state(const std::string& key) const;
    void setState(const std::string& key, State state);

    // A click on a card's pill: closes it when open, else opens it (closing any other) and asks
    // unless an answer is there or an ask is under way.
    void toggle(const std::string& key, const std::function<void()>& ask);
    void close() { open.set(std::nullopt); }

    void explain(const ActivityHelper& helper, const ActivityClaude& claude);
    void explain(const ActivityProc& proc, const ActivityClaude& claude);
    // Asks the model about an info record and stores what comes back under the key.
    void run(const std::string& key, const JSONValue& info, const std::optional<std::string>& cwd);

    static std::string helperKey(const ActivityHelper& helper) { return "h:" + helper.id; }
    static std::string procKey(const ActivityProc& proc) { return "p:" + proc.key; }
    // The records handed to the script's prompt.
    static JSONValue helperInfo(const ActivityHelper& helper, const ActivityClaude& claude);
    // With the Bash call that started the process, when the transcript shows one.
    static JSONValue procInfo(const ActivityProc& proc, const ActivityClaude& claude,
                              const std::optional<std::pair<std::string, std::string>>& step);
    // The last Bash tool call in a transcript whose command matches the process: (command,
    // description).
    static std::optional<std::pair<std::string, std::string>> startingStep(const ActivityProc& proc,
                                                                           const std::string& transcript);

private:
    // Whose engine makes the prompt and judges the answer (the application's).
    CoreEngine& engine() const;

    Runner runner_;
    // Work that comes back after the store is gone finds this expired and does nothing.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tarvish
