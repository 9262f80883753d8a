// Building the part to share: naming the receiver, finding the file inside the project and
// reading it safely (ProjectFile), cutting its lines or the snippet, and refusing whatever may
// not leave the machine.
#include <cctype>
#include <chrono>
#include <cmath>

#include "actions/ProjectFile.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"

namespace tarvish {

namespace {

constexpr const char* noReceiver = "Share with a guest (chatgpt, grok, gemini, a Claude model) or room.";
constexpr const char* nothingGiven = "Give a file (--file) or a snippet (--text).";
constexpr const char* badLines = "Lines look like 10-80.";
constexpr const char* unchecked = "Couldn't check it for secrets, so it isn't shared.";

std::string couldNotRead(const std::string& path) { return "Couldn't read " + path + "."; }

// The script's answer, with "undefined" (no such function, or it threw) as no answer.
std::string script(CoreEngine& engine, std::string_view name, const std::vector<CoreEngine::Arg>& args) {
    std::string text = engine.string(name, args);
    return text == "undefined" ? std::string() : text;
}

// A JSON number as a whole number, the fraction dropped; none past the integer range.
std::optional<long long> whole(const std::optional<double>& n) {
    // The bound sits just under 2^63 (about 9.22e18), so the cast below can't overflow; NaN and
    // infinity give none as well. 12.9 becomes 12.
    if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(*n));
}

// Every shape of key the native side knows, whatever the script says: a secret must not leave
// because the script missed it.
std::string floorKind(const std::string& text) {
    // withoutSecrets hands back a changed text when it found something, so an unchanged one means
    // no known key. The search on the next line only picks the wording of the refusal.
    if (Asker::withoutSecrets(text) == text) return "";
    return text.find("PRIVATE KEY-----") != std::string::npos ? "a private key" : "an API key";
}

}  // namespace

// Gives the name a part is addressed to, or "" when nobody fits, which make turns into an error.
// "room" is answered here without asking the script; any other word must be known to
// guestMentions.
std::string ShareStore::receiver(const std::string& to, CoreEngine& engine) {
    std::string word = Text::trimBlanks(to);
    const auto first = word.find_first_not_of('@');
    // Strips every leading and trailing @: for "@ChatGPT" first is 1 and the last kept character
    // is at 7, so seven characters stay. A word of nothing but @ signs becomes empty.
    word = first == std::string::npos ? "" : word.substr(first, word.find_last_not_of('@') - first + 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "room") return word;
    if (word.empty()) return "";
    auto answer = JSONValue::parse(script(engine, "guestMentions", {"@" + word}));
    auto list = answer && answer->isObject() ? (*answer)["guests"] : std::nullopt;
    const auto* guests = list ? list->arrayItems() : nullptr;
    // Only the first guest the script names counts, so one share has one receiver.
    if (!guests || guests->empty() || !guests->front().string()) return "";
    auto canonical = RoomStore::canonical({*guests->front().string()});
    return canonical.empty() ? std::string() : canonical.front();
}

// Three outcomes to keep apart: none means the check could not run, "" means nothing was found,
// and other text names the kind of secret. The script is asked first, and the native check runs
// only when it found nothing.
std::optional<std::string> ShareStore::secretIn(const std::string& text, CoreEngine& engine) {
    // Calls the engine directly, because the script helper above turns "undefined" into "", which
    // here would read as "no secret found".
    const std::string said = engine.string("shareSecret", {text});
    if (said == "undefined") return std::nullopt;
    if (!said.empty()) return said;
    return floorKind(text);
}

// Builds the part or returns the sentence that says why not; it stores nothing. The receiver is
// settled before any file is touched, and the secret check comes last so that it sees the text
// exactly as the part will carry it.
Result<SharedPart> ShareStore::make(const Request& r, CoreEngine& engine) {
    SharedPart part;
    part.to = receiver(r.to, engine);
    if (part.to.empty()) return TarvishError(noReceiver);
    part.id = Text::newUuid();
    part.by = r.by;
    part.turn = r.turn;
    if (r.note)
        if (std::string note = Text::trim(*r.note); !note.empty()) part.note = std::move(note);
    part.at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    // A path wins over a snippet when both are given.
    if (r.path && !r.path->empty()) {
        auto found = ProjectFile::resolve(*r.path, r.root, r.cwd, engine);
        if (!found.ok()) return found.error();
        auto bytes = ProjectFile::read(*found, r.root);
        if (!bytes.ok()) return bytes.error();
        // A zero byte is the test for a binary file. It runs on the raw bytes, before they are
        // made valid UTF-8.
        if (bytes->find('\0') != std::string::npos) return TarvishError(found->relative + " isn't text.");
        const std::string text = Text::validUtf8(*bytes);
        // "null" tells shareCut that no range was asked for.
        std::string range = "null";
        if (r.lines && !r.lines->empty()) {
            range = engine.string("shareLines", {*r.lines});
            // The script answers "null" for a range it can't use. Passed on, that would look the
            // same as no range at all, so it has to stop here.
            if (range == "null") return TarvishError(badLines);
            if (range == "undefined") range.clear();
        }
        auto cut = JSONValue::parse(script(engine, "shareCut", {text, range}));
        if (!cut || !cut->isObject()) return TarvishError(couldNotRead(found->relative));
        part.from = whole(cut->numberAt("from"));
        // The last line goes to to_line, since part.to already holds the receiver.
        part.to_line = whole(cut->numberAt("to"));
        part.cut = whole(cut->numberAt("cut"));
        part.text = cut->stringAt("text").value_or("");
        part.path = found->relative;
    } else {
        // A snippet of blanks alone counts as none, but an accepted one keeps its own leading and
        // trailing blanks.
        if (!r.text || Text::trim(*r.text).empty()) return TarvishError(nothingGiven);
        part.text = *r.text;
        // Without a usable answer the snippet stays whole, whereas a file that can't be cut is
        // refused.
        if (auto cut = JSONValue::parse(script(engine, "shareCutText", {*r.text})); cut && cut->isObject()) {
            if (auto t = cut->stringAt("text")) part.text = *t;
            part.cut = whole(cut->numberAt("cut"));
        }
    }
    // The note is checked too, since it travels with the part. The line feed keeps the end of the
    // text and the start of the note from running together.
    auto secret = secretIn(part.text + "\n" + part.note.value_or(""), engine);
    // No verdict is a refusal: a failing script must not let a part through unchecked.
    if (!secret) return TarvishError(unchecked);
    if (!secret->empty())
        return TarvishError("That looks like it holds " + *secret + ": it's never shared. Share the code without it.");
    return part;
}

}  // namespace tarvish
