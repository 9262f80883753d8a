#pragma once
// HookRequest turns one hook run (the subcommand, the hook's JSON on standard input and the
// tab's environment) into the request lines the tool sends to the application. Pure.
//
// To add a hook subcommand: a value of Subcommand, its name in parseSubcommand(), its requests
// in requestsFor(), the same in the quick path (quick/QuickHook.cpp, where the hooks normally
// run on x86-64), and a row in the tool's tests (tests/tools/HookToolTest.cpp).
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::tool {

// hookNotice forwards any other event (Stop, SubagentStop) as a notice, like hookStart.
enum class Subcommand { hookStart, hookEnd, hookContext, hookGate, hookNotice };

std::optional<Subcommand> parseSubcommand(const std::string& name);

struct Request {
    std::string line;      // one JSON object, no newline inside
    bool wantsAnswer;      // false: a notice; the application closes without answering
};

// stdinText: what Claude Code wrote on standard input (the hook's JSON). A text that is not
// JSON is sent without a payload. tty: the device of the controlling terminal, or empty.
std::vector<Request> requestsFor(Subcommand sub, const std::string& txSession, const std::string& stdinText,
                                 const std::string& tty);

// A notice followed by a request that wants an answer, as one request of kind "joined" that the
// application handles in the same order and answers as the second; none for any other list.
std::optional<Request> joined(const std::vector<Request>& requests);

// Whether an answer is the application's refusal of a request kind it does not know: what an
// application from before joined requests answers to one.
bool unknownKind(const std::optional<std::string>& answer);

}  // namespace tarvish::tool
