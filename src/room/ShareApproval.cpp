/*
 * Turns a guest's needs, or one part offered by Claude, into items, puts them to the user as a
 * single question and stores the agreed parts in ShareStore. For a guest, request calls collect,
 * which builds file parts at once and has git make the diffs in the background; the finished items
 * go through details and the askUser hook, and a yes hands them to storeFrom. A pull request is
 * fetched only in storeFrom, after the yes. Claude's part arrives ready made, so claude goes
 * straight to the question. Steps that wait hold the session weakly and look its engine up again
 * when they resume.
 */
#include "room/ShareApproval.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Privacy.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/RoomSession.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::ShareApproval {

namespace {

// These two words are both the options shown and what the replies compare against, so a hook must
// hand back the option text unchanged; any other answer, or none, counts as a no.
constexpr const char* yes = "Share";
constexpr const char* no = "Cancel";
constexpr const char* gitFailed = "git couldn't make it";
constexpr const char* noChanges = "no changes";
constexpr const char* fetchedLater = "fetched when you share";
constexpr const char* declinedForClaude = "The user chose not to share it. Don't paste it into the chat instead.";
// Seconds for one rev-parse in diffArgv. It is spent per side, so "a..b" may use it twice.
constexpr double revisionSeconds = 5;
// A diff longer than this is cut here before the script reads it, so that no main-loop turn
// works through a huge change; the script cuts far shorter anyway.
constexpr size_t diffLinesRead = 3000;

// A session that has gone by now gives a null pointer here, and RoomSession::engine chooses the
// engine for that case too, so late callbacks still have one to talk to.
CoreEngine& engineOf(const std::weak_ptr<Session>& weak) {
    auto s = weak.lock();
    return RoomSession::engine(s.get());
}

// A script function that returns nothing comes back as the text "undefined"; it is turned into an
// empty string so that the word never lands in a title, a question or a JSON parse.
std::string script(CoreEngine& engine, std::string_view name, const std::vector<CoreEngine::Arg>& args) {
    std::string text = engine.string(name, args);
    return text == "undefined" ? std::string() : text;
}

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// The bound sits just under 2^63 (about 9.223e18), because casting a larger double to long long is
// undefined. Fractions drop toward zero: 2.9 gives 2 and -2.9 gives -2. NaN, infinity and a
// missing number give none.
std::optional<long long> whole(const std::optional<double>& n) {
    if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(*n));
}

size_t lineCount(const std::string& text) {
    size_t n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

// Who the parts go to: the provider's room name, a Claude guest's whole identifier.
std::string receiverOf(const std::string& who) {
    const std::string provider = Guest::provider(who);
    return provider == "claude" ? who : provider;
}

// At most `lines` lines of the text; trimmed says whether anything was left off.
std::string firstLines(std::string text, size_t lines, bool& trimmed) {
    // Each turn moves just past one more newline. With lines = 2, "a\nb\nc" stops at 4 and becomes
    // "a\nb\n" with trimmed set, while "a\nb\n" ends exactly at its size and leaves trimmed alone.
    // trimmed is only ever set to true, so the caller must start it at false.
    size_t at = 0;
    for (size_t n = 0; n < lines; ++n) {
        at = text.find('\n', at);
        if (at == std::string::npos) return text;
        ++at;
    }
    trimmed = at < text.size();
    text.resize(at);
    return text;
}

// The default value, with ok false, stands for a failed or refused run. An empty out with ok true
// is different: the command worked and found no changes.
struct Diff {
    bool ok = false;
    std::string out;
    bool trimmed = false;
};

// Waits for git, so it belongs on the background thread. A refused command, a non-zero exit and a
// timeout all end in the same failed Diff; a partial diff from a timed-out run is dropped, since
// it would look like the whole change.
Diff runDiff(const std::string& scriptAnswer, const std::string& root) {
    auto argv = diffArgv(scriptAnswer, root);
    if (!argv) {
        trace("share diff refused: not a plain git diff");
        return {};
    }
    auto ran = Shell::runArgv(*argv, root, std::nullopt, {{"GIT_PAGER", "cat"}}, diffSeconds());
    if (ran.status != 0 || ran.timedOut) return {};
    Diff d;
    d.ok = true;
    d.out = firstLines(std::move(ran.out), diffLinesRead, d.trimmed);
    return d;
}

// The number is the only part of this argv that comes from the guest, and it is already an
// integer, so it can't carry an option or a path.
Diff runPullRequest(long long number, const std::string& root) {
    auto ran = Shell::runArgv({"gh", "pr", "diff", std::to_string(number)}, root, std::nullopt, {}, pullRequestSeconds());
    if (ran.status != 0 || ran.timedOut) return {};
    Diff d;
    d.ok = true;
    d.out = firstLines(std::move(ran.out), diffLinesRead, d.trimmed);
    return d;
}

std::optional<Item> shareOf(CoreEngine& engine, const Diff& diff, const std::string& title, const std::string& to, int turn) {
    auto item = diffShare(engine, diff.out, title, to, turn);
    // The script can't know that firstLines dropped lines before it read the diff. When it reports
    // no cut of its own, the cut is set to the number of lines kept, so that the part isn't taken
    // for the full change. A cut the script did report is earlier and stays.
    if (item && item->share && diff.trimmed && !item->share->cut) item->share->cut = static_cast<long long>(lineCount(item->share->text));
    return item;
}

// What the need asks for, prepared on the main thread before git runs.
struct Prepared {
    // For a diff need the item holds just its title until git's answer is worked in.
    Item item;
    std::optional<std::string> diffCommand;  // the script's answer for a diff need
};

}  // namespace

double& diffSeconds() {
    static double seconds = 20;
    return seconds;
}

double& pullRequestSeconds() {
    static double seconds = 30;
    return seconds;
}

// Builds a new argv from the words it recognises rather than running the script's answer. One word
// outside the rules refuses the whole command, as dropping it would run a different diff from the
// one asked for.
std::optional<std::vector<std::string>> diffArgv(const std::string& scriptAnswer, const std::string& root) {
    auto parsed = JSONValue::parse(scriptAnswer);
    const auto* list = parsed ? parsed->arrayItems() : nullptr;
    if (!list || list->size() < 2) return std::nullopt;
    std::vector<std::string> words;
    for (const auto& w : *list) {
        auto s = w.string();
        if (!s) return std::nullopt;
        words.push_back(*s);
    }
    if (words[0] != "git" || words[1] != "diff") return std::nullopt;
    // Whole-word matches only, so an option with a value, such as --output=file, which would make
    // git write a file, is refused. Add an option here only if it neither writes, runs a program
    // nor reads outside the repository.
    static const std::vector<std::string> allowed{"--cached", "--staged", "--stat", "--numstat", "--name-only", "--name-status",
                                                  "-w", "--ignore-all-space", "-b", "--ignore-space-change", "--patience",
                                                  "--histogram", "--minimal", "-R", "--function-context"};
    // Accepts -U3 or --unified=10, up to three digits: -U999 passes and -U1000 does not. A
    // separate "-U 3" is refused at "-U".
    static const std::regex context("^(-U|--unified=)[0-9]{1,3}$");
    static const std::regex revision("^[A-Za-z0-9._/~^@{}-]+$");
    std::vector<std::string> options, revisions, paths;
    bool afterDashes = false;
    // Resolved like each path below, so that both sides of the inside test have their links
    // followed.
    const std::string project = Privacy::resolve(root);
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (afterDashes) {
            if (w.empty() || w[0] == ':') return std::nullopt;  // no pathspec magic
            // git runs in root, so a relative path is resolved from there. The resolved form
            // serves the test alone; git gets the word as it was written.
            const std::string real = Privacy::resolve(w[0] == '/' ? w : root + "/" + w);
            if (project.empty() || project == "/" || !Privacy::inside(real, project)) return std::nullopt;
            paths.push_back(w);
        } else if (w == "--") {
            afterDashes = true;
        } else if (!w.empty() && w[0] == '-') {
            if (std::find(allowed.begin(), allowed.end(), w) == allowed.end() && !std::regex_match(w, context)) return std::nullopt;
            options.push_back(w);
        } else {
            if (!std::regex_match(w, revision)) return std::nullopt;
            // "a..b" and "a...b": each side must be a revision git knows.
            std::vector<std::string> sides;
            const size_t dots = w.find("..");
            if (dots == std::string::npos) {
                sides.push_back(w);
            } else {
                // Three dots are tried first, since ".." also matches the start of "...". For
                // "a...b" dots is 1 and the right side starts at 4; for "a..b" it starts at 3.
                const size_t after = w.compare(dots, 3, "...") == 0 ? dots + 3 : dots + 2;
                sides.push_back(w.substr(0, dots));
                sides.push_back(w.substr(after));
            }
            for (const auto& side : sides) {
                // An open side, as in "main..", means HEAD to git, so there is nothing to look up.
                if (side.empty()) continue;
                // A second range inside a side is refused: "a..b..c" splits into "a" and "b..c".
                if (side[0] == '-' || side.find("..") != std::string::npos) return std::nullopt;
                // A path written without "--" before it ends up here as a supposed revision and is
                // refused unless git knows a revision of that name.
                auto known = Shell::runArgv({"git", "rev-parse", "--verify", "--quiet", "--end-of-options", side}, root,
                                            std::nullopt, {{"GIT_PAGER", "cat"}}, revisionSeconds);
                if (known.status != 0) return std::nullopt;
            }
            revisions.push_back(w);
        }
    }
    // The prefixes are fixed whatever the user's git settings say, so that the filter reads
    // every file's name the one way git writes it.
    std::vector<std::string> argv{"git", "diff", "--no-ext-diff", "--no-textconv", "--no-color", "--src-prefix=a/", "--dst-prefix=b/"};
    // Options come first, then revisions, then paths. The "--" is added even when there are no
    // paths, so that git can't read a revision word as a file name.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), revisions.begin(), revisions.end());
    argv.push_back("--");
    argv.insert(argv.end(), paths.begin(), paths.end());
    return argv;
}

// Text that is blank after filtering gives none, which collect shows as "no changes". A secret
// that survives the filter gives an item with a problem and no share, so storeFrom has nothing to
// store.
std::optional<Item> diffShare(CoreEngine& engine, const std::string& diff, const std::string& title, const std::string& to,
                              int turn) {
    auto filtered = JSONValue::parse(script(engine, "filterDiff", {diff}));
    if (!filtered || !filtered->isObject()) return std::nullopt;
    auto text = filtered->stringAt("text");
    if (!text || Text::trim(*text).empty()) return std::nullopt;
    const std::vector<std::string> left = JSONValue::texts((*filtered)["left"]);
    SharedPart part;
    part.id = Text::newUuid();
    part.by = "you";
    part.to = to;
    part.text = *text;
    if (!left.empty()) part.note = "left out: " + Text::join(left, ", ");
    part.cut = whole(filtered->numberAt("cut"));
    part.at = now();
    part.turn = turn;
    part.kind = "diff";
    part.title = title;
    // A diff is the user's code as it stands: it gets the same secret check as a file.
    auto secret = ShareStore::secretIn(part.text, engine);
    // No result from secretIn means the check itself failed, and that blocks the part just as a
    // found secret does. Only an empty result, nothing found, lets it through.
    if (!secret) return Item{std::nullopt, title, std::string("couldn't check it for secrets"), std::nullopt, std::nullopt, {}};
    if (!secret->empty()) return Item{std::nullopt, title, "holds " + *secret, std::nullopt, std::nullopt, {}};
    Item item{part, title, std::nullopt, part.note, std::nullopt, {}};
    item.files = JSONValue::texts((*filtered)["files"]);
    return item;
}

// A problem takes the place of a note, so a refused item shows why it can't go. A line count
// appears only with a share; a pull request has none yet, as it hasn't been fetched.
std::string details(CoreEngine& engine, const std::vector<Item>& items) {
    JSONValue::Array rows;
    for (const auto& item : items) {
        JSONValue::Object row;
        row["title"] = item.share && item.share->title ? *item.share->title : item.title;
        if (item.share) row["lines"] = static_cast<long long>(lineCount(item.share->text));
        if (item.problem) row["note"] = "can't share: " + *item.problem;
        else if (item.note) row["note"] = *item.note;
        if (item.share && !item.files.empty()) {
            JSONValue::Array files;
            for (const auto& f : item.files) files.push_back(f);
            row["files"] = JSONValue(std::move(files));
        }
        rows.push_back(JSONValue(std::move(row)));
    }
    return script(engine, "shareListText", {JSONValue(std::move(rows)).json()});
}

// A need without a kind, or with one not handled here, is left out, so there may be fewer items
// than needs. When no diff is asked for, done runs before collect returns; otherwise it runs in a
// later main-loop turn. Callers must cope with both.
void collect(const std::weak_ptr<Session>& session, const std::vector<JSONValue>& needs, const std::string& to,
             const std::string& root, int turn, std::function<void(std::vector<Item>)> done) {
    CoreEngine& engine = engineOf(session);
    auto prepared = std::make_shared<std::vector<Prepared>>();
    for (const auto& need : needs) {
        std::string needJson = need.json();
        if (needJson.empty()) needJson = "null";
        const std::string title = script(engine, "needTitle", {needJson});
        auto kind = need.isObject() ? need.stringAt("kind") : std::nullopt;
        if (!kind) continue;
        if (*kind == "file") {
            std::optional<std::string> lines;
            // A pair such as [10, 80] becomes "10-80", and a side that isn't a usable number
            // becomes 1. Anything but a list of two leaves lines unset.
            if (auto pair = need["lines"]; pair && pair->arrayItems() && pair->arrayItems()->size() == 2) {
                auto side = [](const JSONValue& v) {
                    auto n = whole(v.number());
                    return n ? *n : 1LL;
                };
                lines = std::to_string(side((*pair->arrayItems())[0])) + "-" + std::to_string(side((*pair->arrayItems())[1]));
            }
            ShareStore::Request r;
            r.by = "you";
            r.to = to;
            r.root = root;
            r.path = need.stringAt("path");
            r.lines = lines;
            r.turn = turn;
            auto made = ShareStore::make(r, engine);
            Item item;
            if (made.ok()) {
                item.share = *made;
                item.share->kind = "file";
                item.title = title;
            } else {
                // A refused file is listed under the path the guest asked for, so the user sees
                // what was tried.
                item.title = r.path.value_or(title);
                item.problem = made.error().message;
            }
            prepared->push_back({std::move(item), std::nullopt});
        } else if (*kind == "diff") {
            // The script is asked for the command here on the main thread, and the git run waits
            // for Background.
            prepared->push_back({Item{std::nullopt, title, std::nullopt, std::nullopt, std::nullopt, {}}, script(engine, "diffCommand", {needJson})});
        } else if (*kind == "pr") {
            auto number = whole(need.numberAt("pr"));
            prepared->push_back({Item{std::nullopt, title, std::nullopt, std::string(fetchedLater), number, {}}, std::nullopt});
        }
    }
    const bool anyDiff = std::any_of(prepared->begin(), prepared->end(), [](const Prepared& p) { return p.diffCommand.has_value(); });
    if (!anyDiff) {
        std::vector<Item> items;
        for (auto& p : *prepared) items.push_back(std::move(p.item));
        done(std::move(items));
        return;
    }
    // The commands are copied out so that the background work never touches prepared, which the
    // main-thread steps change. Their order is that of the items with a command, which is how
    // diffIndex later finds the right result.
    std::vector<std::string> commands;
    for (const auto& p : *prepared)
        if (p.diffCommand) commands.push_back(*p.diffCommand);
    Background::run([commands, root, prepared, session, to, turn, done = std::move(done)] {
        auto diffs = std::make_shared<std::vector<Diff>>();
        for (const auto& c : commands) diffs->push_back(runDiff(c, root));
        // Each diff's script work in a main-loop turn of its own; each turn's post holds the step.
        auto finish = std::make_shared<std::function<void(size_t, size_t)>>();
        // The step refers to itself weakly; a strong pointer inside its own closure would be a
        // cycle and never be freed. The posted turns hold it strongly, so it lives until the last
        // one has run.
        std::weak_ptr<std::function<void(size_t, size_t)>> self = finish;
        *finish = [prepared, diffs, session, to, turn, done, self](size_t index, size_t diffIndex) {
            CoreEngine& engine = engineOf(session);
            while (index < prepared->size() && !(*prepared)[index].diffCommand) ++index;
            if (index == prepared->size()) {
                std::vector<Item> items;
                for (auto& p : *prepared) items.push_back(std::move(p.item));
                done(std::move(items));
                return;
            }
            auto& p = (*prepared)[index];
            const Diff& d = (*diffs)[diffIndex];
            if (!d.ok) {
                p.item.problem = gitFailed;
            } else if (auto item = shareOf(engine, d, p.item.title, to, turn)) {
                p.item = std::move(*item);
            } else {
                p.item.problem = noChanges;
            }
            p.diffCommand.reset();
            MainQueue::post([step = self.lock(), index, diffIndex] { (*step)(index + 1, diffIndex + 1); });
        };
        MainQueue::post([finish] { (*finish)(0, 0); });
    });
}

// Returns a reference so that a check can put its own hook in place; whoever does must save the
// old one and set it back.
AskUser& askUser() {
    static AskUser hook = askOnBar;
    return hook;
}

void askOnBar(const std::shared_ptr<Session>& session, const std::string& question, const std::vector<std::string>& options,
              const std::string& details, Reply reply) {
    auto context = session ? session->context.lock() : nullptr;
    auto ui = context ? context->table.ui(session->id) : nullptr;
    if (!ui) {
        reply(std::nullopt);
        return;
    }
    ui->putQuestion(SessionUI::AskPrompt{question, options}, [reply](std::optional<std::string> choice) { reply(choice); },
                    details);
}

namespace {

// After "Share": the items stored one by one in order; a pull request is fetched first.
struct Storing {
    std::weak_ptr<Session> session;
    std::string key, who, to, root, group;
    std::vector<Item> items;
    size_t kept = 0;
    std::function<void()> followUp, settled;
};

// Runs as a loop until it meets a pull request, then returns and is called again at the same index
// once the fetch is back. s keeps the state alive in between, and parts are stored in the order
// they were listed.
void storeFrom(std::shared_ptr<Storing> s, size_t index) {
    for (; index < s->items.size(); ++index) {
        Item& item = s->items[index];
        if (item.pr) {
            const long long number = *item.pr;
            // Cleared before the fetch, because storeFrom comes back to this same item; with pr
            // still set it would fetch again without end.
            item.pr.reset();
            if (number < 1) continue;
            Background::run([s, index, number] {
                Diff d = runPullRequest(number, s->root);
                MainQueue::post([s, index, d] {
                    if (d.ok) {
                        // The turn is read again since the user may have gone on chatting during
                        // the question and the fetch.
                        const int turn = ShareStore::shared().load(s->key).turn;
                        auto got = shareOf(engineOf(s->session), d, s->items[index].title, s->to, turn);
                        if (got) s->items[index] = std::move(*got);
                    }
                    // A failed fetch is skipped; the other items are still stored.
                    if (!s->items[index].share) s->items[index].problem = gitFailed;
                    storeFrom(s, index);
                });
            });
            return;
        }
        if (!item.share) continue;
        SharedPart part = *item.share;
        part.group = s->group;
        ShareStore::shared().add(s->key, std::move(part));
        ++s->kept;
    }
    trace("share approved by=" + s->who + " kept=" + std::to_string(s->kept));
    // followUp comes before settled and runs once however many parts were kept; when every item
    // was refused or failed, only settled runs.
    if (s->kept > 0 && s->followUp) s->followUp();
    if (s->settled) s->settled();
}

}  // namespace

// needs may lead to no item at all, and then nothing is asked and settled runs straight away. The
// question going unanswered, as when the session is gone, is recorded as declined.
void request(const std::shared_ptr<Session>& session, const std::string& chatKey, const std::string& who,
             const std::vector<JSONValue>& needs, const std::string& root, std::function<void()> followUp,
             std::function<void()> settled) {
    const std::string to = receiverOf(who);
    const int turn = ShareStore::shared().load(chatKey).turn;
    std::weak_ptr<Session> weak = session;
    collect(weak, needs, to, root, turn, [weak, chatKey, who, to, root, followUp, settled](std::vector<Item> items) {
        if (items.empty()) {
            if (settled) settled();
            return;
        }
        CoreEngine& engine = engineOf(weak);
        JSONValue::Array titles;
        for (const auto& item : items) titles.push_back(item.title);
        const std::string question = script(engine, "needsQuestion", {who, JSONValue(std::move(titles)).json()});
        trace("share asked by=" + who + " items=" + std::to_string(items.size()));
        const std::string list = details(engine, items);
        auto reply = [weak, chatKey, who, to, root, items, followUp, settled](const std::optional<std::string>& choice) {
            // One group id per answer ties together all the parts stored from it.
            const std::string group = Text::newUuid();
            if (choice == std::string(yes)) {
                auto s = std::make_shared<Storing>(Storing{weak, chatKey, who, to, root, group, items, 0, followUp, settled});
                storeFrom(s, 0);
                return;
            }
            trace("share declined by=" + who);
            std::vector<std::string> names;
            for (const auto& item : items) names.push_back(item.title);
            SharedPart record;
            record.id = Text::newUuid();
            record.by = "you";
            record.to = to;
            record.at = now();
            record.turn = ShareStore::shared().load(chatKey).turn;
            record.kind = "declined";
            record.title = Text::join(names, ", ");
            record.group = group;
            ShareStore::shared().add(chatKey, std::move(record));
            if (settled) settled();
        };
        askUser()(weak.lock(), question, {yes, no}, list, reply);
    });
}

// Unlike request, a no stores nothing here; Claude just gets the declined answer. On a yes the
// part is its own group, using its id.
void claude(const std::shared_ptr<Session>& session, const std::string& chatKey, const SharedPart& part,
            std::function<void(std::string)> done) {
    CoreEngine& engine = engineOf(session);
    std::string partJson = part.json().json();
    if (partJson.empty() || partJson == "null") partJson = "{}";
    const std::string title = script(engine, "shareTitle", {partJson});
    const std::string question =
        script(engine, "claudeShareQuestion", {part.to, JSONValue(JSONValue::Array{title}).json()});
    const std::string list = details(engine, {Item{part, title, std::nullopt, part.note, std::nullopt, {}}});
    std::weak_ptr<Session> weak = session;
    auto reply = [weak, chatKey, part, partJson, done = std::move(done)](const std::optional<std::string>& choice) {
        if (choice == std::string(yes)) {
            SharedPart stored = part;
            stored.group = stored.id;
            ShareStore::shared().add(chatKey, std::move(stored));
            const std::string said = script(engineOf(weak), "shareSaid", {partJson});
            done(JSONValue::object({{"status", "shared"}, {"message", said}}).json());
            return;
        }
        trace("share declined (Claude's) to=" + part.to);
        done(JSONValue::object({{"status", "declined"}, {"message", declinedForClaude}}).json());
    };
    askUser()(session, question, {yes, no}, list, std::move(reply));
}

}  // namespace tarvish::ShareApproval
