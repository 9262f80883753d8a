#include "BarCommands.hpp"

#include <map>
#include <set>

namespace tarvish::tool {

namespace {

const char* const overview =
    "usage: tarvish <command> [arguments]   (`tarvish help <command>` tells more about one)\n"
    "       tarvish   (alone: Tarvish around this terminal, with Claude Code started in it)\n"
    "\n"
    "In a Tarvish tab, for Claude to reach the tab's bar:\n"
    "  ask            ask the user a short question with one to three answer buttons\n"
    "  propose        propose a button for the user to keep on the bar\n"
    "  propose-batch  propose several buttons at once\n"
    "  suggest        put a button on the bar now, as a card the user can press\n"
    "  step           put a button made by a named step on the bar (open, copy, key, run, ...)\n"
    "  bar            print what the bar shows now\n"
    "  share          show a guest of this chat part of a file or a snippet\n"
    "  open-session   open a new Tarvish tab with Claude Code in a folder\n"
    "  update         ask Tarvish to update itself\n"
    "  ping           check that this shell runs in a Tarvish tab\n"
    "  send           send one request given as JSON\n"
    "\n"
    "In a tmux pane outside Tarvish:\n"
    "  attach         give the Claude Code chat in this pane a Tarvish bar\n"
    "  choose         ask the user how to use Tarvish with this chat\n"
    "\n"
    "Run by Claude Code's hooks: hook-start, hook-end, hook-context, hook-gate, hook-notice.\n"
    "\n"
    "Every command prints Tarvish's answer as one JSON line (share prints one sentence). It exits 0\n"
    "when the request did what it asked, 1 when Tarvish refused it or can't be reached, and 2 when\n"
    "the arguments are wrong. Commands that wait for the user (ask, propose, propose-batch, share)\n"
    "may take minutes: run them with the Bash tool's timeout set to 600000 ms.\n";

// The button format, shared by propose, propose-batch and suggest.
const char* const buttonFormat =
    "A button is one JSON object:\n"
    "  \"label\"     the button's text, at most 32 characters (required)\n"
    "  \"action\"    what a press does (required), one of:\n"
    "      {\"type\":\"runCommand\",\"command\":\"npm run dev\"}   also \"destination\": \"newTerminal\" (the\n"
    "                 default), \"session\" (typed here) or \"background\", and \"cwd\": a folder\n"
    "      {\"type\":\"openUrl\",\"url\":\"https://example.org\"}\n"
    "      {\"type\":\"openFile\",\"path\":\"docs/plan.md\"}   also viewArtifact (shown in Tarvish)\n"
    "      {\"type\":\"copy\",\"text\":\"...\"} or {\"type\":\"copy\",\"file\":\"path\"}\n"
    "      {\"type\":\"sendText\",\"text\":\"Run the tests\",\"submit\":true}   typed to you, Claude\n"
    "      {\"type\":\"envValue\",\"name\":\"OPENAI_API_KEY\"}   the user types a key; it is saved in\n"
    "                 .env.local (or \"destination\":{\"kind\":\"dotenv\",\"file\":\".env\"})\n"
    "      {\"type\":\"allowCommand\",\"rule\":\"Bash(npm test)\"}   lets you run that command\n"
    "      {\"type\":\"sendKeys\",\"keys\":\"...\"}, {\"type\":\"reviewChanges\"}, {\"type\":\"screenshot\"},\n"
    "      {\"type\":\"notifyWhenDone\"}, {\"type\":\"connectDomain\",\"domain\":\"example.org\"}\n"
    "    A text of the action may hold ${name}: the user types that value when pressing the button.\n"
    "  \"scope\"     \"project\" (the default), \"user\" (every project) or \"session\" (this chat)\n"
    "  \"pinned\"    true: always on the bar\n"
    "  \"triggers\"  when it shows: a list of \"always\", \"start\", \"prompt\", \"edit\", \"stop\"\n"
    "  \"icon\", \"why\" (one line for the user), \"needsKeys\" (names of the keys it needs),\n"
    "  \"extends\"   the id of a button the bar has, whose action it takes when it gives none\n";

const std::map<std::string, std::string>& commandHelp() {
    static const std::map<std::string, std::string> texts{
        {"ask",
         "usage: tarvish ask \"<question>\" <answer> [<answer> [<answer>]]\n"
         "\n"
         "Puts a short question on this tab's bar with one button per answer and waits until the\n"
         "user picks one (run it with the Bash tool's timeout set to 600000 ms). The question is\n"
         "plain text of at most 90 characters without \"<\"; there are one to three answers of at\n"
         "most 18 characters each.\n"
         "\n"
         "Prints one JSON line:\n"
         "  {\"choice\":\"<the answer picked>\"}\n"
         "  {\"choice\":null}   the question went away unanswered (the user wrote to you instead, or\n"
         "                    a newer question replaced it)\n"
         "  {\"status\":\"invalid\",\"errors\":[\"...\"]}   the question broke the rules above; nothing shown\n"
         "Exits 0 only when the user picked an answer.\n"},
        {"propose",
         "usage: tarvish propose '<button JSON>'   (or the JSON on standard input)\n"
         "\n"
         "Proposes one button for the user to keep on the bar. The user sees it on a card, chooses\n"
         "where to keep it (this chat, this project or every project) and keeps or rejects it; the\n"
         "command waits for that (run it with the Bash tool's timeout set to 600000 ms).\n"
         "\n" +
             std::string(buttonFormat) +
             "\n"
             "Example: tarvish propose '{\"label\":\"Preview\",\"action\":{\"type\":\"runCommand\",\"command\":\"npm run dev\"}}'\n"
             "\n"
             "Prints one JSON line:\n"
             "  {\"status\":\"saved\",\"id\":\"<the kept button's id>\",\"scope\":\"project\"}\n"
             "  {\"status\":\"rejected\"}\n"
             "  {\"status\":\"invalid\",\"errors\":[\"label is required.\"]}   nothing shown; fix the button\n"
             "Exits 0 when the button was kept.\n"},
        {"propose-batch",
         "usage: tarvish propose-batch '<JSON>'   (or the JSON on standard input)\n"
         "\n"
         "Proposes several buttons at once; the user switches off the ones not wanted and keeps the\n"
         "rest for every project. The command waits for that (run it with the Bash tool's timeout set\n"
         "to 600000 ms). The JSON is a list of buttons, or {\"buttons\":[...]}; an entry may also be\n"
         "{\"button\":{...},\"theme\":\"Deploys\",\"why\":\"one line\"}. Entry n (from 1) gets the id \"b<n>\".\n"
         "\n" +
             std::string(buttonFormat) +
             "\n"
             "Prints one JSON line:\n"
             "  {\"status\":\"saved\",\"saved\":[\"b1\",\"b3\"],\"skipped\":[\"b2\"],\"invalid\":[...]}\n"
             "  {\"status\":\"rejected\"}\n"
             "  {\"status\":\"superseded\"}   a newer batch took this one's place\n"
             "  {\"status\":\"invalid\",\"invalid\":[{\"index\":0,\"label\":\"...\",\"errors\":[\"...\"]}]}   none valid\n"
             "Exits 0 when buttons were kept.\n"},
        {"suggest",
         "usage: tarvish suggest '<JSON>'   (or the JSON on standard input)\n"
         "\n"
         "Puts one button on the bar now, as a card the user can press (a key field for an\n"
         "envValue, a preview for a local page); it is not kept. Returns at once. The JSON is an\n"
         "action (as in `tarvish help propose`), or {\"action\":{...},\"label\":\"...\",\"why\":\"...\",\n"
         "\"question\":\"...\",\"pinned\":true}. Relative paths, and a command's folder, are taken from\n"
         "the current folder.\n"
         "\n"
         "Example: tarvish suggest '{\"label\":\"Open the preview\",\"action\":{\"type\":\"openUrl\",\"url\":\"http://localhost:3000\"}}'\n"
         "\n"
         "Prints one JSON line:\n"
         "  {\"status\":\"ok\",\"id\":\"<card id>\",\"state\":\"showing\"}   or \"waiting\" behind another card\n"
         "  {\"status\":\"invalid\",\"errors\":[\"...\"]}\n"
         "`tarvish bar` tells later what became of the card (its \"claudeAsk\").\n"},
        {"step",
         "usage: tarvish step <name> [key=value ...]   or   tarvish step <name> '<JSON arguments>'\n"
         "\n"
         "Makes a button with a named step and puts it on the bar as `tarvish suggest` does.\n"
         "Steps and their arguments:\n"
         "  open     url=<https://...> or path=<file>\n"
         "  copy     text=<text> or file=<path>\n"
         "  key      name=<ENV_NAME> [file=.env.local] [keychain=true] [command=<takes the value on stdin>]\n"
         "           [help=<https page where the key is found>]\n"
         "  run      command=<command line> [destination=newTerminal|session|background] [cwd=<folder>]\n"
         "  notify   [speak=true] [about=<what you are doing>]\n"
         "  allow    command=<command> or rule=Bash(<command>)\n"
         "  review   [files=<path> ...]   (files= may be given more than once)\n"
         "  connect  domain=<example.org>\n"
         "Every step also takes label=, why=, question= and pinned=true. The values true and false\n"
         "are flags; a key given more than once makes a list.\n"
         "\n"
         "Example: tarvish step open url=http://localhost:5173 label=Preview\n"
         "\n"
         "Prints one JSON line, as `tarvish suggest`, or\n"
         "  {\"status\":\"invalid\",\"errors\":[\"run needs command\"]}\n"},
        {"bar",
         "usage: tarvish bar\n"
         "\n"
         "Prints what this tab's bar shows now, as one JSON object with its keys sorted:\n"
         "  \"shortcuts\"  the labels of the bar's buttons\n"
         "  \"ask\"        {\"question\",\"options\"} while your `tarvish ask` question waits\n"
         "  \"takeover\"   {\"kind\",\"question\",\"cta\",\"items\"} while a card covers the bar\n"
         "  \"toast\"      a passing message on the bar\n"
         "  \"claudeAsk\"  the last card you put on the bar: {\"question\",\"why\",\"state\",\"pinned\",\n"
         "               \"secondsAgo\"}, state being showing, waiting, or how it ended\n"
         "  \"summary\"    one line about that card (\"No ask from Claude in this bar.\" when none)\n"},
        {"open-session",
         "usage: tarvish open-session [<folder>] [--resume <Claude Code session id>]\n"
         "\n"
         "Opens a new Tarvish tab in the folder (the current folder when none is given) and starts\n"
         "Claude Code in it; with --resume, Claude Code resumes that chat.\n"
         "\n"
         "Prints {\"status\":\"ok\"} once the tab is open.\n"},
        {"update",
         "usage: tarvish update\n"
         "\n"
         "Asks Tarvish to update itself now.\n"
         "\n"
         "Prints {\"current\":\"<this build>\",\"said\":\"<one sentence for the user>\"}.\n"},
        {"share",
         "usage: tarvish share --to <guest|room> --file <path> [--lines 10-80] [--note \"<why>\"]\n"
         "       tarvish share --to <guest|room> --text \"<snippet>\" [--note \"<why>\"]\n"
         "\n"
         "Shows a guest of this chat (chatgpt, grok, gemini, another Claude model, or the whole room)\n"
         "some lines of a file or a snippet. The user is asked first (run it with the Bash tool's\n"
         "timeout set to 600000 ms). Files outside the project and anything holding a secret are never\n"
         "shared.\n"
         "\n"
         "Prints one sentence; exits 0 only when the part was shared. Otherwise the sentence says why\n"
         "not: never paste what was refused or declined into the chat instead.\n"},
        {"ping",
         "usage: tarvish ping\n"
         "\n"
         "Prints {\"status\":\"ok\",\"host\":\"mac\",\"session\":\"<this tab's id>\",\"core\":\"<version>\"} when\n"
         "this shell runs in a Tarvish tab (session \"unknown\" when Tarvish does not know the tab).\n"},
        {"send",
         "usage: tarvish send '<JSON request>'   (or the request on standard input)\n"
         "\n"
         "Sends one request object (with its \"kind\") to Tarvish as it is, this tab's session added,\n"
         "and prints the answer. The commands above are the usual way.\n"},
        {"attach",
         "usage: tarvish attach\n"
         "\n"
         "In a tmux pane outside Tarvish: opens a Tarvish bar for the Claude Code chat in this pane.\n"
         "Prints {\"status\":\"ok\",\"session\":\"<id>\"}.\n"},
        {"choose",
         "usage: tarvish choose\n"
         "\n"
         "Asks the user how to use Tarvish with a chat outside it. Prints {\"choice\":\"split\"}, \"app\"\n"
         "or \"cancel\".\n"},
    };
    return texts;
}

const std::set<std::string>& barCommands() {
    static const std::set<std::string> names{"ask", "propose", "propose-batch", "suggest", "step",
                                             "bar", "open-session", "update"};
    return names;
}

// The JSON argument of a command that takes one: the argument itself, or standard input when
// there is none or it is "-".
std::optional<JSONValue> jsonArgument(const std::vector<std::string>& args, const CommandContext& context,
                                      const std::string& what, std::string& problem) {
    if (args.size() > 1) {
        problem = "give " + what + " as one argument (quote the JSON)";
        return std::nullopt;
    }
    std::string text = args.empty() || args[0] == "-" ? (context.readInput ? context.readInput() : "") : args[0];
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        problem = "give " + what + " as JSON, as an argument or on standard input";
        return std::nullopt;
    }
    auto parsed = JSONValue::parse(text);
    if (!parsed) problem = what + " isn't valid JSON";
    return parsed;
}

// A step's arguments: one JSON object, or key=value words.
std::optional<JSONValue> stepArguments(const std::vector<std::string>& words, std::string& problem) {
    if (words.size() == 1 && words[0].find_first_not_of(" \t") != std::string::npos &&
        words[0][words[0].find_first_not_of(" \t")] == '{') {
        auto parsed = JSONValue::parse(words[0]);
        if (!parsed || !parsed->isObject()) {
            problem = "the step's arguments aren't one JSON object";
            return std::nullopt;
        }
        return parsed;
    }
    std::map<std::string, std::vector<JSONValue>> given;
    std::vector<std::string> order;
    for (const auto& word : words) {
        const auto eq = word.find('=');
        if (eq == std::string::npos || eq == 0) {
            problem = "step arguments are key=value: " + word;
            return std::nullopt;
        }
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (!given.count(key)) order.push_back(key);
        given[key].push_back(value == "true" ? JSONValue(true) : value == "false" ? JSONValue(false) : JSONValue(value));
    }
    JSONValue::Object out;
    for (const auto& key : order) {
        auto& values = given[key];
        // review's files are always a list, even of one.
        if (values.size() == 1 && key != "files") out[key] = values[0];
        else out[key] = JSONValue(JSONValue::Array(values.begin(), values.end()));
    }
    return JSONValue(std::move(out));
}

// A suggestion given as {"action":{...},"label":...} becomes the action with the card's words
// in it, the one form whose paths Tarvish takes from the command's folder.
JSONValue flatSuggestion(const JSONValue& value) {
    auto action = value["action"];
    if (!value.isObject() || !action || !action->isObject()) return value;
    JSONValue flat = *action;
    for (const char* key : {"label", "why", "question", "pinned"})
        if (auto given = value[key]) flat = flat.with(key, *given);
    return flat;
}

std::string absoluteIn(const std::string& folder, const std::string& path) {
    if (path.empty()) return folder;
    if (path[0] == '/') return path;
    if (path == "~" || path.rfind("~/", 0) == 0) return path;  // the shell did not expand it: leave it to Tarvish
    return folder + (folder.size() && folder.back() == '/' ? "" : "/") + path;
}

}  // namespace

bool isBarCommand(const std::string& name) { return barCommands().count(name) > 0; }

std::optional<JSONValue> barRequest(const std::string& name, const std::vector<std::string>& args,
                                    const CommandContext& context, std::string& problem) {
    JSONValue::Object request{{"kind", name}, {"txSession", context.txSession}};
    auto noArguments = [&] {
        if (args.empty()) return true;
        problem = name + " takes no arguments";
        return false;
    };
    if (name == "ask") {
        if (args.size() < 2) {
            problem = "give the question and one to three answers: tarvish ask \"Deploy now?\" Yes No";
            return std::nullopt;
        }
        JSONValue::Array options(args.begin() + 1, args.end());
        request["ask"] = JSONValue::object({{"question", args[0]}, {"options", JSONValue(std::move(options))}});
    } else if (name == "propose" || name == "propose-batch" || name == "suggest") {
        const std::string field = name == "propose" ? "button" : name == "suggest" ? "action" : "proposal";
        auto value = jsonArgument(args, context, name == "propose-batch" ? "the buttons" : "the button", problem);
        if (!value) return std::nullopt;
        request[field] = name == "suggest" ? flatSuggestion(*value) : *value;
        if (name == "suggest") request["cwd"] = context.cwd;
    } else if (name == "step") {
        if (args.empty()) {
            problem = "name the step: tarvish step open url=https://example.org";
            return std::nullopt;
        }
        auto stepArgs = stepArguments(std::vector<std::string>(args.begin() + 1, args.end()), problem);
        if (!stepArgs) return std::nullopt;
        request["name"] = args[0];
        request["args"] = *stepArgs;
        request["cwd"] = context.cwd;
    } else if (name == "bar" || name == "update") {
        if (!noArguments()) return std::nullopt;
    } else if (name == "open-session") {
        std::optional<std::string> folder, resume;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--resume" || args[i].rfind("--resume=", 0) == 0) {
                if (args[i] == "--resume" && i + 1 >= args.size()) {
                    problem = "--resume needs a Claude Code session id";
                    return std::nullopt;
                }
                resume = args[i] == "--resume" ? args[++i] : args[i].substr(9);
            } else if (!folder && args[i].rfind("--", 0) != 0) {
                folder = args[i];
            } else {
                problem = "unknown argument " + args[i];
                return std::nullopt;
            }
        }
        request["cwd"] = absoluteIn(context.cwd, folder.value_or(""));
        if (resume) request["resume"] = *resume;
    } else {
        problem = "unknown command " + name;
        return std::nullopt;
    }
    return JSONValue(std::move(request));
}

bool answerSucceeded(const std::string& name, const std::optional<std::string>& answer) {
    auto parsed = answer ? JSONValue::parse(*answer) : std::nullopt;
    if (!parsed || !parsed->isObject()) return false;
    if ((*parsed)["error"]) return false;
    const std::string status = parsed->stringOr("status");
    if (name == "ask") return parsed->stringAt("choice").has_value();
    if (name == "propose" || name == "propose-batch") return status == "saved";
    return status != "invalid" && status != "error" && status != "refused";
}

std::optional<std::string> helpText(const std::string& name) {
    if (name.empty()) return std::string(overview);
    const auto& texts = commandHelp();
    auto found = texts.find(name);
    if (found != texts.end()) return found->second;
    static const std::set<std::string> hooks{"hook-start", "hook-end", "hook-context", "hook-gate", "hook-notice"};
    if (hooks.count(name))
        return "usage: tarvish " + name + "\n\nRun by Claude Code's hooks with the hook's JSON on standard input; not for people.\n";
    return std::nullopt;
}

}  // namespace tarvish::tool
