// The log-follow rule groups of what is built so far: copying, the message origin, a key typed
// on the phone, pasted text with listen-only, and starting Claude. Each calls the real operation
// of its subsystem on a small fixed case and reports through the Harness.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "actions/Actions.hpp"
#include "actions/CopyText.hpp"
#include "app/ClaudeInstall.hpp"
#include "app/PromptRoad.hpp"
#include "transcript/ChatLog.hpp"
#include "checks/LogFollowCheck.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "sessions/Modes.hpp"

namespace tarvish::LogFollowCheck {
namespace {

namespace fs = std::filesystem;

// A whole file replaced by the text; a failure leaves the rules that read it to fail.
void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps the bytes as given, and truncating drops what an earlier run left. The
    // stream closes on return, so whatever reads the path next finds the text on disk.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened gives an empty string, so a search in it finds nothing and the rule
// fails without an exception.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bound for operations that finish on a later turn of the main loop.
constexpr double operationSeconds = 10;

}  // namespace

// Both files sit in the same folder, so the refusal of .env.local can't be put down to a wrong
// path: notes.md next to it must copy.
void copyRules(Harness& h) {
    const std::string folder = h.projectFolder() + "/copyproj";
    std::error_code ec;
    fs::create_directories(folder, ec);
    writeText(folder + "/notes.md", "hello notes");
    writeText(folder + "/.env.local", "KEY=1");
    CoreEngine engine;
    // Empty stands both for JSON that doesn't parse and for a copy that was refused. The two rules
    // that expect text show that JSON of this shape parses.
    auto copied = [&](const char* actionJson) -> std::optional<std::string> {
        auto action = JSONValue::parse(actionJson);
        if (!action) return std::nullopt;
        auto copy = CopyText::resolve(ActionRecord::from(*action), folder, folder, engine);
        if (!copy.ok()) return std::nullopt;
        return copy->text;
    };
    h.check(copied(R"({"type":"copy","text":"6C0F-D3E9"})") == std::optional<std::string>("6C0F-D3E9"), "copy: the text");
    h.check(copied(R"({"type":"copy","file":"notes.md"})") == std::optional<std::string>("hello notes"),
            "copy: a project file");
    h.check(!copied(R"({"type":"copy","file":".env.local"})"), "copy: never a secrets file");
}

// Looks only at the two constants. Rewording them must keep "iPhone" in one and "at the computer"
// in the other.
void messageOriginRule(Harness& h) {
    const std::string phone = PromptRoad::phoneRule;
    const std::string computer = PromptRoad::computerRule;
    h.check(phone.find("iPhone") != std::string::npos && computer.find("at the computer") != std::string::npos,
            "claude: told whether a message came from the iPhone or the computer");
}

void phoneKeyRule(Harness& h) {
    const std::string folder = h.projectFolder() + "/keyproj";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The key item the phone answers: an environment value for a dotenv file of the project.
    auto item = BarItem::decode(std::string_view(
        R"({"id":"i1","key":"env:K","label":"Save","icon":"key","target":"","kind":"env","review":false,"source":"hook",)"
        R"("action":{"type":"envValue","name":"TX_TEST_KEY","destination":{"kind":"dotenv","file":".env.local"}}})"));
    // Stays empty unless the save succeeds, also when the item doesn't decode. A success that
    // brings no message becomes "", which still counts as saved.
    std::optional<std::string> message;
    if (item) {
        CoreEngine engine;
        bool finished = false;
        // The callback sets finished whatever the outcome, so a failed save ends the wait below at
        // once and not after the full ten seconds.
        Actions::saveEnv("TX_TEST_KEY", "kx7pv2", ActionRecord::from(item->action), folder, engine, [&](Actions::Outcome outcome) {
            finished = true;
            if (outcome.ok()) message = outcome.value().value_or("");
        });
        MainQueue::runUntil([&] { return finished; }, operationSeconds);
    }
    // Read only after the wait, and from the disk: the rule needs both a reported success and the
    // line really in the file.
    const std::string text = readText(folder + "/.env.local");
    h.check(message && text.find("TX_TEST_KEY=kx7pv2") != std::string::npos,
            "phone: a key typed on the phone lands in the project's .env.local (" + message.value_or("not saved") + ")");
}

void pastedTextRules(Harness& h) {
    // After the C++ escapes, the second closing tag has one backslash before its slash. It stands
    // inside the real wrapper, so both closing lines and the line feeds around the text have to
    // go.
    h.check(ChatLog::yours("<pasted_content id=\"acb2\">\nGlobal buttons\n<\\/pasted_content id=\"acb2\">\n"
                           "</pasted_content id=\"acb2\">") == "Global buttons",
            "pasted text: an escaped wrapper (<\\/pasted_content) goes too");
    // The blank line in the middle belongs to the pasted text and must survive; only the line
    // feeds next to the wrapper go.
    h.check(ChatLog::yours("<pasted_content id=\"acb2\">\nOn the list\n\nThen + button\n</pasted_content id=\"acb2\">") ==
                "On the list\n\nThen + button",
            "pasted text: shown without Claude Code's wrapper");

    // The process id keeps this session's messages apart from those of another run going on at the
    // same time.
    const std::string session = "listen-check-" + std::to_string(::getpid());
    Modes::hold(session, "<pasted_content id=\"b7\">\nKeep this\n</pasted_content id=\"b7\">");
    std::vector<std::string> kept;
    // The empty list means that Claude's log has nothing yet, so the held message must still be
    // shown.
    for (const auto& m : Modes::shown(session, {}))
        kept.push_back(Text::trim(ChatLog::withoutPasteTags(m.text)));
    h.check(kept == std::vector<std::string>{"Keep this"}, "Listen Only: a kept pasted message shows without the wrapper");
    // Has to come before the next call, which checks a message that is released and also found in
    // the log.
    Modes::markReleasedForCheck(session);
    // The log's text is bare while the held one has its wrapper, so the match must see past the
    // wrapper.
    h.check(Modes::shown(session, {"Keep this"}).empty(), "Listen Only: once Claude's log has it, the kept copy goes (no double)");

    h.check(ChatLog::yours("look at this <div>hi</div>") == "look at this <div>hi</div>", "your own tags stay");
}

void claudeStartRules(Harness& h) {
    h.check(ClaudeInstall::startsClaude("claude --resume abc"), "no Claude Code: starting Claude asks to install it");
    // "claudette" begins with the same letters, so comparing the start of the command isn't
    // enough; the whole word counts.
    h.check(!ClaudeInstall::startsClaude("claudette") && !ClaudeInstall::startsClaude("npm run dev"),
            "Claude Code there, or another command: no ask");
    const std::string script = ClaudeInstall::installScript;
    // Searching backwards from position 0 tests the start only. "/install.sh" has 11 characters,
    // and the size test comes first because a shorter script would make the unsigned subtraction
    // wrap round.
    const bool published = script.rfind("https://", 0) == 0 && script.size() > 11 &&
                           script.compare(script.size() - 11, 11, "/install.sh") == 0;
    // The arguments "--resume abc" must come through unchanged, while the bare "claude" becomes a
    // full path that works even if the shell's PATH lacks that folder.
    h.check(published && ClaudeInstall::line("claude --resume abc") ==
                             "curl -fsSL " + script + " | bash && $HOME/.local/bin/claude --resume abc",
            "Install runs the installer, then the same Claude start");
}

}  // namespace tarvish::LogFollowCheck
