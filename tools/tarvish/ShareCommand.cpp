/*
 * Turns the options of `share` into one request object, and the application's answer into a
 * sentence and a yes or no. Both functions work on their arguments alone; runShare does the
 * exchange between them and takes its exit code from the outcome.
 */
#include "ShareCommand.hpp"

#include <map>

namespace tarvish::tool {

std::optional<JSONValue> shareRequest(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::string& txSession, std::string& problem) {
    // Each option and the request field it fills.
    static const std::map<std::string, std::string> fields{
        {"--to", "to"}, {"--file", "file"}, {"--lines", "lines"}, {"--text", "text"}, {"--note", "note"}};
    JSONValue::Object request{{"kind", "share"}, {"cwd", cwd}, {"txSession", txSession}};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        const size_t eq = name.find('=');
        // Splits at the first '=', so `--text=a=b` gives the value "a=b".
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, so a snippet may begin with
            // dashes.
            value = args[++i];
        } else {
            problem = fields.count(name) ? name + " needs a value" : "unknown option " + name;
            return std::nullopt;
        }
        auto field = fields.find(name);
        if (field == fields.end()) {
            problem = "unknown option " + name;
            return std::nullopt;
        }
        // An option given twice keeps its last value.
        request[field->second] = value;
    }
    if (!request.count("to")) {
        problem = "say who sees it: --to <guest or room>";
        return std::nullopt;
    }
    return JSONValue(std::move(request));
}

ShareOutcome shareOutcome(const std::optional<std::string>& answer) {
    auto parsed = answer ? JSONValue::parse(*answer) : std::nullopt;
    if (!parsed || !parsed->isObject()) return {"Tarvish gave no answer.", false};
    const std::string status = parsed->stringOr("status");
    std::string message = parsed->stringOr("message");
    // Falls back from the message to the bare status, then to a fixed sentence, so there is always
    // something to print.
    if (message.empty()) message = status.empty() ? "Tarvish gave no answer." : status;
    return {message, status == "shared"};
}

}  // namespace tarvish::tool
