/*
 * Builds answered records and converts them to and from their stored JSON object. json() and
 * from() mirror each other key by key, so a field added to one needs adding to the other. Times
 * pass through the ChatFiles date functions, which keep whole seconds, so a record with a fraction
 * in `at` doesn't compare equal after a round trip.
 */
#include "transcript/AskedAnswer.hpp"

#include "transcript/ChatFiles.hpp"

namespace tarvish {

AskedAnswer AskedAnswer::contextAnswer(std::string id, std::string who, std::string answer,
                                       std::chrono::system_clock::time_point at, std::string about) {
    AskedAnswer a;
    a.id = std::move(id);
    a.who = std::move(who);
    a.job = "ask";
    a.mode = "context";
    a.about = std::move(about);
    a.answer = std::move(answer);
    a.at = at;
    return a;
}

JSONValue AskedAnswer::json() const {
    JSONValue::Object o{{"id", id},         {"who", who},         {"job", job},
                        {"mode", mode},     {"about", about},     {"answer", answer},
                        {"pending", pending}, {"failed", failed}, {"at", ChatFiles::isoSeconds(at)}};
    // An unset optional leaves its key out instead of writing null; a set but empty string, or a
    // set false, is still written.
    auto text = [&o](const char* key, const std::optional<std::string>& v) {
        if (v) o[key] = *v;
    };
    auto flag = [&o](const char* key, const std::optional<bool>& v) {
        if (v) o[key] = *v;
    };
    text("after", after);
    text("question", question);
    text("problem", problem);
    text("hint", hint);
    flag("sentToClaude", sentToClaude);
    text("forPrompt", forPrompt);
    text("say", say);
    text("handLine", handLine);
    flag("leaveOffer", leaveOffer);
    return JSONValue(std::move(o));
}

std::optional<AskedAnswer> AskedAnswer::from(const JSONValue& v) {
    if (!v.isObject()) return std::nullopt;
    AskedAnswer a;
    // Pairs each required key with the member it fills, so the first one that can't be read
    // rejects the whole record, not just that field.
    for (auto [key, field] : {std::pair{"id", &a.id}, std::pair{"who", &a.who}, std::pair{"job", &a.job},
                              std::pair{"mode", &a.mode}, std::pair{"about", &a.about}, std::pair{"answer", &a.answer}}) {
        auto s = v.stringAt(key);
        if (!s) return std::nullopt;
        *field = std::move(*s);
    }
    auto pending = v.boolAt("pending");
    auto failed = v.boolAt("failed");
    auto at = v.stringAt("at");
    auto when = at ? ChatFiles::parseIsoSeconds(*at) : std::nullopt;
    if (!pending || !failed || !when) return std::nullopt;
    a.pending = *pending;
    a.failed = *failed;
    a.at = *when;
    // These may be absent: a missing key leaves the member unset and the record is still accepted.
    a.after = v.stringAt("after");
    a.question = v.stringAt("question");
    a.problem = v.stringAt("problem");
    a.hint = v.stringAt("hint");
    a.sentToClaude = v.boolAt("sentToClaude");
    a.forPrompt = v.stringAt("forPrompt");
    a.say = v.stringAt("say");
    a.handLine = v.stringAt("handLine");
    a.leaveOffer = v.boolAt("leaveOffer");
    return a;
}

}  // namespace tarvish
