/*
 * Builds the socket requests for one hook run and recognises one special reply to them.
 * parseSubcommand picks the case, and requestsFor puts a notice first and, for hookContext and
 * hookGate, one request that wants an answer after it. joined folds such a pair into a single
 * line. When unknownKind says that line was refused, runHook sends the same two requests one at a
 * time, in their list order.
 */
#include "HookRequest.hpp"

namespace tarvish::tool {

std::optional<Subcommand> parseSubcommand(const std::string& name) {
    if (name == "hook-start") return Subcommand::hookStart;
    if (name == "hook-end") return Subcommand::hookEnd;
    if (name == "hook-context") return Subcommand::hookContext;
    if (name == "hook-gate") return Subcommand::hookGate;
    if (name == "hook-notice") return Subcommand::hookNotice;
    return std::nullopt;
}

std::vector<Request> requestsFor(Subcommand sub, const std::string& txSession, const std::string& stdinText,
                                 const std::string& tty) {
    std::optional<JSONValue> payload = JSONValue::parse(stdinText);

    // Every hook goes to the core script as a notice first, so that what the bar knows is up to
    // date before the answer-bearing request is handled.
    JSONValue notice = JSONValue::object({{"kind", "hook"}, {"txSession", txSession}});
    if (payload) notice = notice.with("payload", *payload);
    std::vector<Request> out{{notice.json(), false}};

    // Stands in for a payload that did not parse, so the lookups below need no check of their own.
    const JSONValue data = payload.value_or(JSONValue());
    switch (sub) {
        case Subcommand::hookStart:
        case Subcommand::hookEnd:
        case Subcommand::hookNotice:
            break;
        case Subcommand::hookContext: {
            JSONValue pending = JSONValue::object({{"kind", "pending"},
                                                   {"txSession", txSession},
                                                   {"tty", tty},
                                                   {"event", data.stringOr("hook_event_name", "UserPromptSubmit")}});
            if (payload) pending = pending.with("payload", *payload);
            out.push_back({pending.json(), true});
            break;
        }
        // The gate request carries just the two ids; the full payload travels in the notice ahead
        // of it.
        case Subcommand::hookGate: {
            JSONValue gate = JSONValue::object({{"kind", "gate"},
                                                {"txSession", txSession},
                                                {"session", data.stringOr("session_id")},
                                                {"agent", data.stringOr("agent_id")}});
            out.push_back({gate.json(), true});
            break;
        }
    }
    return out;
}

std::optional<Request> joined(const std::vector<Request>& requests) {
    // The order matters as well as the count: notice first, then the request to answer. A
    // hookStart list holds one notice, so it gives none and is sent as it is.
    if (requests.size() != 2 || requests[0].wantsAnswer || !requests[1].wantsAnswer) return std::nullopt;
    // Both lines are JSON objects already: they are put together as they stand.
    return Request{R"({"kind":"joined","notice":)" + requests[0].line + R"(,"then":)" + requests[1].line + "}", true};
}

// No answer at all is not a refusal, so runHook does not send the requests again after a silent
// close or a time-out.
bool unknownKind(const std::optional<std::string>& answer) {
    if (!answer) return false;
    auto value = JSONValue::parse(*answer);
    if (!value || value->stringOr("status") != "invalid") return false;
    auto errors = (*value)["errors"];
    const auto* list = errors ? errors->arrayItems() : nullptr;
    // Exactly this one error counts. Any other "invalid" answer belongs to the request itself and
    // is printed, not retried.
    return list && list->size() == 1 && list->front().string() == "unknown message kind";
}

}  // namespace tarvish::tool
