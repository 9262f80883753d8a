// The sharing rule check: a throw-away project with links, secrets and a git history, driven
// through the real building, storing and approving of parts with the shipped core script and
// git. One line per rule ("ok   " or "FAIL "); never stops at a failure. The chats it makes live
// in a throw-away `asked` folder, so the user's chats are never touched.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "transcript/ChatLog.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"
#include "room/RulePrinter.hpp"
#include "room/ShareApproval.hpp"
#include "room/ShareStore.hpp"

namespace tarvish {

namespace {

namespace fs = std::filesystem;

// An upper limit only: runUntil also ends as soon as the approval has settled.
constexpr double settleSeconds = 60;  // git and the script's work on a loaded machine

void writeText(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << text;
}

// The random tail keeps the chats of different passes apart, so that no shares carry over from one
// answer to the next.
std::string checkKey(const char* lead) { return std::string(lead) + Text::newUuid().substr(0, 8); }

// The notes of the chat's share lines for these parts alone.
std::vector<std::string> shareNotes(const std::vector<SharedPart>& parts, CoreEngine& engine) {
    // The other inputs of the merge are left empty, so what comes out stems from the parts alone.
    // The "share-" id and the Note kind then pick out the share lines.
    std::vector<std::string> out;
    auto merged = ChatLog::merge({}, {}, {}, parts, std::chrono::system_clock::now(), ChatLog::Wording::of(engine));
    for (const auto& item : merged)
        if (item.id.rfind("share-", 0) == 0)
            if (auto* note = std::get_if<ChatItem::Note>(&item.kind)) out.push_back(note->text);
    return out;
}

std::string listed(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

void removeChat(const std::string& key) {
    ShareStore::flush();  // a write still waiting would bring the chat's file back
    std::error_code ec;
    for (const char* suffix : {".shares.json", ".roomevents.json", ".room.json"}) fs::remove(ChatFiles::file(key, suffix), ec);
}

}  // namespace

// Builds the project first, then checks single parts, what a guest's prompt carries, a guest's
// request and Claude's request, in that order. Later sections need earlier ones: first comes from
// the rows, and the diff needs the commit and the change made after it. The hook and the chat
// folder are put back at the end.
bool ShareStore::check() {
    RulePrinter expect;
    CoreEngine& engine = appEngine();
    const fs::path top = fs::temp_directory_path() / ("tarvish-share-" + Text::newUuid());
    const fs::path shop = top / "shop", outside = top / "outside";
    // Comes before any use of the stores, so that every chat file made below lands in the
    // throw-away folder.
    ChatFiles::useFolder((top / "asked").string());

    std::string numbered;
    // The newline goes before each line but the first, giving exactly 1000 lines with none empty
    // at the end. Line n reads "let linen = n", so a part's first line shows where it was cut
    // from.
    for (int n = 1; n <= 1000; ++n) numbered += (n > 1 ? "\n" : "") + ("let line" + std::to_string(n) + " = " + std::to_string(n));
    writeText(shop / "src/checkout.ts", numbered);
    // A made-up key, assembled here so that no key-shaped text sits in the program.
    writeText(shop / "src/config.ts", Text::join({"PAYMENT", "API", "KEY"}, "_") + "=" + Text::join({"pk9x", "7m2v8q", "4w1z6r3"}, "-") + "\n");
    writeText(shop / ".env", "A=1");
    writeText(shop / "keys/a.txt", "x");
    writeText(outside / "notes.txt", "secret");
    std::error_code ec;
    // Three links for three rules: one leaves the project, one stays inside but reaches a private
    // file under a harmless name, and one is a folder link whose files must be named by their real
    // path, src.
    fs::create_symlink(outside / "notes.txt", shop / "src/out.txt", ec);
    fs::create_symlink(shop / ".env", shop / "src/env.txt", ec);
    fs::create_directory_symlink(shop / "src", shop / "lib", ec);
    const std::string root = shop.string();

    // --- Building parts ---
    struct Row {
        // One request and the test of its result. Fields left empty take the defaults set in the
        // loop below, and labelled, when given, replaces label.
        std::string label;
        std::optional<std::string> to, cwd, path, lines, text;
        std::function<std::string(const Result<SharedPart>&)> labelled;  // the label with what came back
        std::function<bool(const Result<SharedPart>&)> holds;
    };
    auto error = [](const Result<SharedPart>& r) { return r.ok() ? std::string() : r.error().message; };
    auto refused = [](const Result<SharedPart>& r) { return !r.ok(); };
    // The path is copied into the closure as a string, and the part must be named relative to the
    // project, however it was asked for.
    auto withPath = [](const char* path) {
        return [path = std::string(path)](const Result<SharedPart>& r) { return r.ok() && r->path == path; };
    };
    // Joined from pieces for the same reason as the key in src/config.ts.
    const std::string snippetKey = std::string("sk-") + "ant-" + "q7m2k9t4w1p6r3v8n5x0c2b7h4";
    std::optional<SharedPart> first;
    const std::vector<Row> rows = {
        {"a file's lines", {}, {}, "src/checkout.ts", "10-80", {},
         [&](const Result<SharedPart>& r) { return "a file's lines (" + (r.ok() ? std::string("ok") : error(r)) + ")"; },
         [](const Result<SharedPart>& r) {
             return r.ok() && r->path == "src/checkout.ts" && r->from == 10 && r->to_line == 80 && r->text.rfind("let line10 = 10", 0) == 0;
         }},
        {"", {}, {}, "src/checkout.ts", {}, {},
         [](const Result<SharedPart>& r) { return "a whole file: cut at 400 lines (" + std::to_string(r.ok() && r->cut ? *r->cut : 0) + ")"; },
         [](const Result<SharedPart>& r) { return r.ok() && r->cut == 400 && r->to_line == 400; }},
        {"relative to where Claude is, named from the project", {}, (shop / "src").string(), "checkout.ts", {}, {}, {}, withPath("src/checkout.ts")},
        {"an absolute path inside the project", {}, {}, (shop / "src/checkout.ts").string(), {}, {}, {}, withPath("src/checkout.ts")},
        {"a link inside the project: its real name", {}, {}, "lib/checkout.ts", {}, {}, {}, withPath("src/checkout.ts")},
        {"refused: ..", {}, {}, "../outside/notes.txt", {}, {}, {}, refused},
        {"refused: an absolute path outside", {}, {}, (outside / "notes.txt").string(), {}, {}, {}, refused},
        {"refused: a link out of the project", {}, {}, "src/out.txt", {}, {}, {}, refused},
        {"refused: .env", {}, {}, ".env", {}, {}, {}, refused},
        {"refused: a link to .env", {}, {}, "src/env.txt", {}, {}, {}, refused},
        {"refused: a keys folder", {}, {}, "keys/a.txt", {}, {}, {}, refused},
        {"refused: a file holding a key", {}, {}, "src/config.ts", {}, {}, {}, refused},
        {"refused: a folder", {}, {}, "src", {}, {}, {}, refused},
        {"refused: no such file", {}, {}, "nope.ts", {}, {}, {}, refused},
        {"refused: a snippet holding a key", {}, {}, {}, {}, snippetKey, {}, refused},
        {"a snippet", {}, {}, {}, {}, "total - discount", {}, [](const Result<SharedPart>& r) { return r.ok() && r->text == "total - discount"; }},
        {"to the room", "room", {}, {}, {}, "x", {}, [](const Result<SharedPart>& r) { return r.ok() && r->to == "room"; }},
        {"a guest by name", "Grok", {}, {}, {}, "x", {}, [](const Result<SharedPart>& r) { return r.ok() && r->to == "grok"; }},
        {"refused: not a guest", "nobody", {}, {}, {}, "x", {}, refused},
    };
    // Matched against row.label, so these must repeat the row labels exactly. Their lines also
    // print the reason given for the refusal.
    const std::vector<std::string> withError = {"refused: ..", "refused: a link out of the project", "refused: .env",
                                                "refused: a file holding a key"};
    for (const auto& row : rows) {
        Request r;
        r.by = "claude";
        r.to = row.to.value_or("grok");
        r.root = root;
        r.cwd = row.cwd;
        r.path = row.path;
        r.lines = row.lines;
        r.text = row.text;
        // Shows up again below, where the block's heading must end in "why".
        r.note = "why";
        auto made = make(r, engine);
        if (!first && made.ok() && row.lines) first = *made;
        std::string label = row.labelled ? row.labelled(made) : row.label;
        if (std::find(withError.begin(), withError.end(), row.label) != withError.end()) label += " (" + error(made) + ")";
        expect(row.holds(made), label);
    }

    // --- What goes along with a guest's prompt ---
    auto& store = shared();
    auto& rooms = RoomStore::shared();
    {
        const std::string key = checkKey("check-share-");
        rooms.add(key, "grok", false);
        // The part is addressed to "grok" and the block is asked for as "grok:grok-4.7", so this
        // also checks that a guest is matched by provider and not by model.
        if (first) store.add(key, *first);
        expect(store.block(key, "grok:grok-4.7", engine).find("<shared>\nShared by Claude: src/checkout.ts lines 10\u201380 \u2014 why\nlet line10 = 10") !=
                   std::string::npos,
               "Grok's next ask carries it, labelled");
        expect(store.block(key, "gemini", engine).empty(), "Gemini's doesn't");
        // Turns, not clock time, end the sending of a part, so six steps are enough to test it
        // without waiting.
        for (int i = 0; i < 6; ++i) store.advanceTurn(key);
        expect(store.block(key, "grok", engine).empty(), "after six of your messages it's no longer sent");
        Request again;
        again.by = "claude";
        again.to = "grok";
        again.root = root;
        again.text = "again";
        // Stamped with the chat's present turn, as a part made now would be; an old stamp would
        // make it count as already aged.
        again.turn = store.load(key).turn;
        if (auto part = make(again, engine); part.ok()) store.add(key, *part);
        expect(!store.block(key, "grok", engine).empty(), "a new share is");
        // The fresh share was still being sent a moment ago, so an empty block after this can only
        // come from Grok leaving.
        rooms.leave(key, "grok");
        expect(store.block(key, "grok", engine).empty(), "Grok left: no longer sent");
        // The part is no longer sent, but it is still stored, so the line in Bubbles has to
        // remain.
        auto notes = shareNotes(store.load(key).shares, engine);
        const std::string line = notes.empty() ? "-" : notes.front();
        expect(line == "Claude shared checkout.ts (lines 10\u201380) with Grok", "Bubbles: its line (" + line + ")");
        removeChat(key);
    }

    // --- A git history, then a change ---
    const std::map<std::string, std::string> quiet{{"GIT_PAGER", "cat"}};
    // Identity and signing are given on the command line, so the commit works on a machine with no
    // git identity and never waits for a signing key.
    const std::vector<std::string> who{"-c", "user.name=Check", "-c", "user.email=check@localhost", "-c", "commit.gpgsign=false"};
    // Results aren't looked at here; a git step that fails shows up later as a missing diff.
    auto git = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"git"};
        argv.insert(argv.end(), who.begin(), who.end());
        argv.insert(argv.end(), args.begin(), args.end());
        Shell::runArgv(argv, root, std::nullopt, quiet, 20);
    };
    git({"init", "-q"});
    git({"add", "-A"});
    git({"commit", "-qm", "one"});
    // Written after the commit, so the diff holds this one file. The old last line had no newline
    // at its end and now gets one, so git shows it as changed too, next to the added "let changed
    // = true" that the rule below looks for.
    writeText(shop / "src/checkout.ts", numbered + "\nlet changed = true");

    // --- A guest's request ---
    auto parsed = JSONValue::parse(engine.string("parseNeeds", {"I'm looking for where the discount is applied.\nNEED: src/checkout.ts 10-80\nNEED: git diff"}));
    expect(parsed && parsed->stringAt("text") == "I'm looking for where the discount is applied.", "the NEED lines are taken out of what shows");
    // The needs come from the script's own parser, so the request below runs on what a guest's
    // message would really give. If parsing fails the list stays empty, and the rules on the
    // question fail.
    std::vector<JSONValue> needs;
    if (parsed)
        if (auto list = (*parsed)["needs"]; list && list->arrayItems()) needs = *list->arrayItems();

    const ShareApproval::AskUser saved = ShareApproval::askUser();
    // Named copies, not a structured binding: the lambda below captures the answer, and clang 14
    // cannot capture a structured binding.
    for (const auto& row : std::vector<std::pair<std::string, int>>{{"Share", 1}, {"Cancel", 0}}) {
        const std::string answer = row.first;
        const int expected = row.second;
        const std::string key = checkKey("check-need-");
        std::optional<std::string> question, details;
        // Answers at once, inside the call, and captures locals of this pass by reference. It
        // mustn't be called after the pass ends, which is why the next pass replaces it and the
        // saved hook returns after the loops.
        ShareApproval::askUser() = [&](const std::shared_ptr<Session>&, const std::string& q, const std::vector<std::string>& options,
                                       const std::string& d, ShareApproval::Reply reply) {
            question = q;
            details = d;
            expect(options == std::vector<std::string>{"Share", "Cancel"}, "Share and Cancel");
            reply(answer);
        };
        int followUps = 0;
        bool settled = false;
        // There is no session, so the scripted hook stands in for the bar. The diff need sends
        // collect through Background, so settled is still false when this returns.
        ShareApproval::request(nullptr, key, "grok:grok-4.7", needs, root, [&] { ++followUps; }, [&] { settled = true; });
        // git runs off the main thread: the main loop turns until the approval settled.
        MainQueue::runUntil([&] { return settled; }, settleSeconds);
        expect(question == std::string("Grok wants to see checkout.ts (lines 10\u201380) and the git diff. Share?"),
               "the question: " + question.value_or("-"));
        const std::string list = details.value_or("-");
        expect(list.find("src/checkout.ts \u2014 71 lines") != std::string::npos && list.find("the git diff \u2014 ") != std::string::npos,
               "See list: the exact files and line counts (" + list + ")");
        // Two parts are stored on "Share", yet followUp must run once for the whole answer, and
        // not at all on "Cancel".
        expect(followUps == expected, answer + ": " + std::to_string(expected) + " follow-up call(s) (" + std::to_string(followUps) + ")");
        const std::string block = store.block(key, "grok", engine);
        const auto parts = store.load(key).shares;
        const auto notes = shareNotes(parts, engine);
        if (answer == "Share") {
            expect(block.find("lines 10\u201380") != std::string::npos && block.find("+let changed = true") != std::string::npos,
                   "shared: the file part and the diff ride along");
            // The first group is tested for being set as well, since two missing groups would also
            // compare equal.
            expect(parts.size() == 2 && parts[0].group && parts[0].group == parts[1].group, "one group");
            expect(notes == std::vector<std::string>{"You shared checkout.ts (lines 10\u201380) and the git diff with Grok"},
                   "Bubbles: one line (" + listed(notes) + ")");
        } else {
            // The declined record reaches the guest's prompt by name only, while the merge below
            // must show nothing of it to the user.
            expect(block.find("The user chose not to share checkout.ts (lines 10\u201380), the git diff with you") != std::string::npos &&
                       block.find("<shared>") == std::string::npos,
                   "declined: Grok is told, nothing shared (" + block + ")");
            expect(ChatLog::merge({}, {}, {}, parts, std::chrono::system_clock::now(), ChatLog::Wording::of(engine)).empty(),
                   "declined: no line in Bubbles");
        }
        removeChat(key);
    }

    // --- Claude's request ---
    for (const std::string answer : {"Share", "Cancel"}) {
        const std::string key = checkKey("check-claude-");
        std::optional<std::string> question;
        ShareApproval::askUser() = [&](const std::shared_ptr<Session>&, const std::string& q, const std::vector<std::string>&,
                                       const std::string&, ShareApproval::Reply reply) {
            question = q;
            reply(answer);
        };
        std::string reply;
        // No loop turning is needed here: claude uses no background work and the hook answers at
        // once, so reply is filled when the call returns.
        if (first) ShareApproval::claude(nullptr, key, *first, [&](std::string r) { reply = std::move(r); });
        expect(question == std::string("Claude wants to share checkout.ts (lines 10\u201380) with Grok. Share?"),
               "Claude's question: " + question.value_or("-"));
        auto status = JSONValue::parse(reply);
        const std::string said = status ? status->stringOr("status", "-") : "-";
        const size_t count = store.load(key).shares.size();
        // A yes leaves one stored part. A no leaves none, not even a declined record, unlike a
        // guest's request.
        expect(answer == "Share" ? said == "shared" && count == 1 : said == "declined" && count == 0, answer + ": " + said);
        removeChat(key);
    }

    ShareApproval::askUser() = saved;
    // Waiting writes are finished while the throw-away folder is still in use; only then is the
    // folder changed and the whole tree removed.
    ShareStore::flush();
    ChatFiles::useFolder("");
    fs::remove_all(top, ec);
    return expect.all;
}

}  // namespace tarvish
