// The blocking answering of one prompt by one guest: an API guest through its provider's
// client (keys and tokens taken out of the prompt first), a Claude guest through the Claude
// Code command line in print mode.
#include <sstream>

#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/ClaudeBinary.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "room/Asker.hpp"

namespace tarvish::Asker {

namespace {

constexpr size_t errorChars = 240;
constexpr const char* tooSlow = "No answer after 3 minutes. Try again, or pick a faster model.";
constexpr const char* notInstalled = "Claude Code isn't installed on this computer.";
constexpr const char* removed = "[secret removed]";

bool keyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Key shapes: a fixed start and at least `least` key characters after it (the start included).
struct Shape {
    const char* start;
    size_t least;
};
constexpr Shape shapes[] = {
    {"sk-ant-", 24}, {"sk-", 20},   {"xai-", 20},     {"AIza", 30},        {"ghp_", 30}, {"gho_", 30},
    {"ghs_", 30},    {"github_pat_", 40}, {"xoxb-", 20}, {"xoxp-", 20}, {"AKIA", 20}, {"glpat-", 24},
};

}  // namespace

std::string withoutSecrets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool cut = false;
        if (i == 0 || !keyChar(text[i - 1])) {
            for (const auto& shape : shapes) {
                const std::string_view start(shape.start);
                if (text.compare(i, start.size(), start) != 0) continue;
                size_t end = i + start.size();
                while (end < text.size() && keyChar(text[end])) ++end;
                if (end - i < shape.least) continue;
                out += removed;
                i = end;
                cut = true;
                break;
            }
            if (!cut && text.compare(i, 11, "-----BEGIN ") == 0) {
                const size_t head = text.find("PRIVATE KEY-----", i);
                const size_t tail = text.find("-----END ", i);
                if (head != std::string::npos && tail != std::string::npos && head < tail) {
                    size_t end = text.find("-----", tail + 9);
                    end = end == std::string::npos ? text.size() : end + 5;
                    out += removed;
                    i = end;
                    cut = true;
                }
            }
        }
        if (!cut) out += text[i++];
    }
    return out;
}

std::string withoutSecrets(const std::string& text, CoreEngine& engine, std::vector<std::string>* removed) {
    auto scrubbed = JSONValue::parse(engine.string("secretScrub", {text}));
    auto kept = scrubbed && scrubbed->isObject() ? scrubbed->stringAt("text") : std::nullopt;
    if (!kept) return withoutSecrets(text);
    if (removed) *removed = JSONValue::texts((*scrubbed)["removed"]);
    return withoutSecrets(*kept);
}

double& claudeSeconds() {
    static double seconds = 180;
    return seconds;
}

Ran run(const std::string& model, const std::string& prompt, const std::optional<std::string>& cwd) {
    auto binary = ClaudeBinary::find();
    if (!binary) {
        ClaudeBinary::askLoginShell();
        binary = ClaudeBinary::find();
    }
    ShellResult r;
    if (!binary) {
        r.status = 127;
    } else {
        // The model is one argument in the --model= form, so an id that begins with "-" is
        // read as a model name, never as an option.
        r = Shell::runArgv({*binary, "-p", "--model=" + model, "--output-format", "text", "--no-session-persistence",
                            "--tools", ""},
                           cwd, prompt, {{"TARVISH_DISABLE", "1"}}, claudeSeconds());
    }
    const std::string out = Text::trim(r.out);
    if (!r.timedOut && r.status == 0 && !out.empty()) return {out, false};
    if (r.timedOut || r.status > 128) return {tooSlow, true};
    if (r.status == 127) return {notInstalled, true};
    std::istringstream lines(Text::trim(r.err).empty() ? r.out : r.err);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string kept = Text::trimBlanks(line);
        if (!kept.empty()) return {"No answer: " + Text::prefix(kept, errorChars), true};
    }
    return {"No answer came back.", true};
}

Answered answer(const std::string& who, const std::string& prompt, const std::optional<std::string>& cwd) {
    const std::string provider = Guest::provider(who);
    if (provider == "claude") {
        auto ran = run(who, prompt, cwd);
        return {ran.text, ran.failed, ran.failed ? std::optional<std::string>("other") : std::nullopt};
    }
    const size_t colon = who.find(':');
    const std::string model = colon == std::string::npos ? std::string() : who.substr(colon + 1);
    auto asked = GuestAPI::ask(provider, model, withoutSecrets(prompt), GuestKeys::read(provider), true, GuestAPI::send);
    return {asked.text, asked.failed, asked.problem};
}

Answerer& answerer() {
    static Answerer stand = answer;
    return stand;
}

}  // namespace tarvish::Asker
