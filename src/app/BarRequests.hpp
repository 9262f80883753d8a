#pragma once
// BarRequests are what Claude asks of its tab's bar through the command-line tool: open another
// tab, ask the user a short question, run a step of the core script, suggest or propose buttons,
// read what the bar shows, ask the application to update itself, share something with a guest
// of the chat. Each is one socket kind; several are answered only after the user decided, from
// the object that shows the choice (the bar controller, the share dialog, the updater).
//
// Entered from AppState::handle; each function checks its own needs (a known session, a bar
// controller, a required field) and answers through reply exactly once. Main thread.
#include "app/AppState.hpp"

namespace tarvish::BarRequests {

inline constexpr const char* unknownSession = R"({"status":"invalid","errors":["unknown Tarvish session"]})";
inline constexpr const char* unknownSessionError = R"({"error":"unknown Tarvish session"})";
inline constexpr const char* plainOk = R"({"status":"ok"})";
inline constexpr const char* invalidQuestion =
    R"({"status":"invalid","errors":["question: plain text up to 90 characters; options: 1–3 short answers"]})";
inline constexpr const char* noBarForChat = "No Tarvish bar for this chat.";
inline constexpr const char* emptyRoom =
    "Nobody is in the room yet: share with one guest (--to grok) or ask the user to add one.";
inline constexpr const char* noAskSummary = "No ask from Claude in this bar.";

void openSession(AppState& app, const JSONValue& request, AppState::Reply reply);
void ask(AppState& app, const JSONValue& request, AppState::Reply reply);
void step(AppState& app, const JSONValue& request, AppState::Reply reply);
void suggest(AppState& app, const JSONValue& request, AppState::Reply reply);
void propose(AppState& app, const JSONValue& request, AppState::Reply reply);
void proposeBatch(AppState& app, const JSONValue& request, AppState::Reply reply);
void bar(AppState& app, const JSONValue& request, AppState::Reply reply);
void update(AppState& app, const JSONValue& request, AppState::Reply reply);
void share(AppState& app, const JSONValue& request, AppState::Reply reply);

// A question Claude may put on the bar: trimmed, at most 90 characters, no "<", 1 to 3 options
// of at most 18 characters each. None when it breaks a rule.
struct Question {
    std::string text;
    std::vector<std::string> options;
    static std::optional<Question> from(const JSONValue& ask);
};

// The "bar" answer's object (written with sorted keys).
JSONValue barSummary(AppState& app, const std::string& sessionId, double nowMs);

}  // namespace tarvish::BarRequests
