// The log-follow rules of transcript following and chat items: a made-up transcript written in
// uneven pieces must read as it reads whole, with compacting, failed steps, an asking reply, a
// rewrite in place and Claude Code's queue of held messages; and, given a real log, the timing
// of one new line. Each rule on the computer's chat has its half on the phone's chat.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "transcript/ChatLogCache.hpp"
#include "transcript/LogFollower.hpp"
#include "checks/LogFollowCheck.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "transcript/PhoneChatParser.hpp"
#include "platform/AtomicFile.hpp"

namespace tarvish::LogFollowCheck {
namespace {

namespace fs = std::filesystem;

// asksLast names the last turn by its text, "answer 59", so a change here needs the same change
// there.
constexpr int turns = 60;
// Also the least a sample log must yield: with fewer items than this the comparison in sampleRules
// fails.
constexpr std::size_t newestCompared = 200;
// Covers the computer's and the phone's read of the new line together, not each on its own.
constexpr double newLineBudgetMs = 60;

const ChatLog::Test never = [](const std::string&) { return false; };
const ChatLog::Test asksLast = [](const std::string& text) { return text == "answer 59"; };
// Turn numbers have no leading zeros, so of all the results only turn 0's "out 0" matches; "out
// 10" doesn't.
const ChatLog::Test failedOut0 = [](const std::string& text) { return text.find("out 0") != std::string::npos; };

JSONValue obj(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONValue::object(members); }

// The 60 turns of five records each, then the compacting pair: 302 lines and a final line feed.
std::string wholeText() {
    const std::string ts = Harness::recordTime;
    std::string out;
    for (int i = 0; i < turns; ++i) {
        const std::string n = std::to_string(i);
        out += Harness::line({{"type", "user"}, {"uuid", "u" + n}, {"timestamp", ts}, {"message", obj({{"content", "question " + n}})}}) + "\n";
        // This tool call and the answer below share the message id "m" + n but have their own
        // uuids, so one reply is spread over two records with a user record between them.
        out += Harness::line({{"type", "assistant"}, {"uuid", "a" + n}, {"timestamp", ts},
                              {"message", obj({{"id", "m" + n},
                                               {"content", JSONValue::array({obj({{"type", "tool_use"}, {"id", "t" + n}, {"name", "Bash"},
                                                                                  {"input", obj({{"command", "ls"}})}})})}})}}) + "\n";
        // Every seventh result is an error, from turn 0 to turn 56: nine failed steps in all.
        out += Harness::line({{"type", "user"}, {"uuid", "r" + n}, {"timestamp", ts},
                              {"message", obj({{"content", JSONValue::array({obj({{"type", "tool_result"}, {"tool_use_id", "t" + n},
                                                                                  {"is_error", i % 7 == 0}, {"content", "out " + n}})})}})}}) + "\n";
        out += Harness::line({{"type", "assistant"}, {"uuid", "b" + n}, {"timestamp", ts},
                              {"message", obj({{"id", "m" + n}, {"content", JSONValue::array({obj({{"type", "text"}, {"text", "answer " + n}})})}})}}) + "\n";
        // Without a uuid the reader must find an id by itself, and it has to be the same whether
        // the file grew or was read at once.
        out += Harness::line({{"type", "user"}, {"timestamp", ts}, {"message", obj({{"content", "no uuid " + n}})}}) + "\n";
    }
    out += Harness::line({{"type", "system"}, {"subtype", "compact_boundary"}, {"uuid", "cb"}, {"timestamp", ts},
                          {"content", "Conversation compacted"}}) + "\n";
    // The record has the type "user", so only its flags tell it from a typed message. The id "cs"
    // is what the rules look for.
    out += Harness::line({{"type", "user"}, {"uuid", "cs"}, {"isCompactSummary", true}, {"isVisibleInTranscriptOnly", true},
                          {"timestamp", ts}, {"message", obj({{"content", "This session is being continued from a previous conversation"}})}}) + "\n";
    return out;
}

// Traced: "keep me" and "delete me" are queued, popAll takes both back, "keep me" is queued again,
// then "taken" is queued, removed and turns up as an attachment. That leaves "taken" as sent and
// one "keep me" still held.
std::string queueText() {
    const std::string ts = Harness::recordTime;
    auto op = [&](const char* operation, const char* content) {
        std::map<std::string, JSONValue> m{{"type", "queue-operation"}, {"operation", operation}, {"timestamp", ts}};
        // popAll passes null, so its record has no content member at all, not an empty one.
        if (content) m["content"] = content;
        return Harness::line(m) + "\n";
    };
    return op("enqueue", "keep me") + op("enqueue", "delete me") + op("popAll", nullptr) + op("enqueue", "keep me") +
           op("enqueue", "taken") + op("remove", "taken") +
           Harness::line({{"type", "attachment"}, {"uuid", "a1"}, {"timestamp", ts},
                          {"attachment", obj({{"type", "queued_command"}, {"prompt", "taken"}, {"origin", obj({{"kind", "human"}})}})}}) + "\n";
}

// Opens, moves to the end, writes, closes.
bool append(const std::string& path, std::string_view bytes) {
    // The stream closes on return, so the bytes are in the file before the caches read it again.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
    return static_cast<bool>(out);
}

bool isYou(const ChatItem& item, const std::string& text) {
    auto* you = std::get_if<ChatItem::You>(&item.kind);
    return you && you->text == text;
}

// Makes the rule's label show what was really found: two items give ["you:taken", "held:keep me"],
// none gives [].
std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

// Each phone message as "<id>|<text>"; a message lacking either gives no list.
std::optional<std::vector<std::string>> idsAndTexts(const JSONValue::Array& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        auto id = m.stringAt("id"), text = m.stringAt("text");
        // Giving up, not skipping, keeps two readings that both lost something from comparing as
        // equal.
        if (!id || !text) return std::nullopt;
        out.push_back(*id + "|" + *text);
    }
    return out;
}

// The steady clock isn't moved by changes to the system time, so a measured span can't jump or
// turn negative.
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The order counts: grow.jsonl is first fed to both caches in pieces, then compared with the whole
// text, and only then overwritten. A rule on its original content must stand before the rewrite.
void transcriptRules(Harness& h) {
    auto& cache = ChatLogCache::shared();
    auto& phoneCache = PhoneChatCache::shared();
    const std::string grow = h.logFolder() + "/grow.jsonl";
    const std::string whole = h.logFolder() + "/whole.jsonl";
    const std::string text = wholeText();

    // Empties a file left by an earlier run. The unnamed stream closes at the end of this
    // statement, before the first append.
    const bool created = static_cast<bool>(std::ofstream(grow, std::ios::binary | std::ios::trunc));
    bool appended = created;
    for (std::size_t at = 0, k = 1; appended && at < text.size(); ++k) {
        // Sizes run from 1 to 3001 bytes and jump about: 98 for k = 1, 195 for k = 2, 2911 for k =
        // 30, then 7 for k = 31. Cuts therefore fall inside lines, and some pieces hold several
        // lines. The minimum trims the last piece to what is left.
        const std::size_t piece = std::min<std::size_t>((97 * k) % 3001 + 1, text.size() - at);
        appended = append(grow, std::string_view(text).substr(at, piece));
        at += piece;
        // Both caches read after each piece, so they must keep a half line until its rest arrives.
        // Reading only at the end would test nothing about following.
        cache.items(grow, never, failedOut0);
        phoneCache.messages(grow);
    }
    // The loop asked with never, this call asks with asksLast. The mark on "answer 59" must follow
    // the test given now, or the comparison with the whole read fails.
    const auto grown = cache.items(grow, asksLast, failedOut0);
    (void)AtomicFile::write(whole, text);
    const auto read = cache.items(whole, asksLast, failedOut0);

    // Two empty lists would be equal too, so the whole read must also have found something.
    h.check(appended && !read.empty() && grown == read,
            "Bubbles: grown in pieces = read whole (" + std::to_string(read.size()) + " items)");
    // Parsed straight from the string, without file or cache, as the measure for what the phone's
    // cache built up in pieces.
    const auto phoneWhole = PhoneChatParser::transcriptMessages(text);
    h.check(std::none_of(read.begin(), read.end(), [](const ChatItem& i) { return i.id == "cs"; }) &&
                std::none_of(phoneWhole.begin(), phoneWhole.end(), [](const JSONValue& m) { return m.stringOr("id") == "cs"; }),
            "after compacting, Claude's summary isn't shown as your message (Mac or phone)");
    // One failed step is enough. It must still be marked after all the later turns and the
    // compacting pair have been read.
    h.check(std::any_of(read.begin(), read.end(),
                        [](const ChatItem& i) {
                            auto* work = std::get_if<ChatItem::Work>(&i.kind);
                            return work && std::any_of(work->steps.begin(), work->steps.end(), [](const auto& s) { return s.failed; });
                        }),
            "a failed step stays failed");
    auto asking = [](const ChatItem& i) {
        auto* c = std::get_if<ChatItem::Claude>(&i.kind);
        return c && c->asks;
    };
    // The last item must not be marked: "no uuid 59" and the compacting records follow "answer
    // 59". The marked reply is therefore searched for by its text, not taken from the end.
    h.check(!read.empty() && !asking(read.back()) && std::any_of(read.begin(), read.end(), [&](const ChatItem& i) {
                auto* c = std::get_if<ChatItem::Claude>(&i.kind);
                return c && c->asks && c->text == "answer 59";
            }),
            "Claude's asking reply is marked");
    // Three phone messages a turn: the question, the answer and the line without a uuid.
    constexpr std::size_t phoneMessages = 3 * turns;
    // Ids are compared as well as texts, so a message whose id depended on how the file was cut
    // would fail here.
    const auto phoneGrown = idsAndTexts(phoneCache.messages(grow));
    const auto phoneRead = idsAndTexts(phoneWhole);
    // The count, 3 * 60 = 180, also shows that tool calls, their results and the compacting pair
    // add no phone messages.
    h.check(phoneGrown && phoneRead && *phoneGrown == *phoneRead && phoneWhole.size() == phoneMessages,
            "phone: grown in pieces = read whole (" + std::to_string(phoneWhole.size()) + " messages)");

    // The same bytes with every "question" made "QUESTION": the size stays, the start changes.
    std::string upper = text;
    // Both words have 8 bytes, so no offset moves, and stepping on by 8 goes past the word just
    // replaced.
    for (std::size_t at = 0; (at = upper.find("question", at)) != std::string::npos; at += 8) upper.replace(at, 8, "QUESTION");
    bool rewritten = false;
    // "r+b" writes over the existing file from its start without emptying it, so there is no
    // moment at which the file is shorter.
    if (std::FILE* f = std::fopen(grow.c_str(), "r+b")) {
        rewritten = std::fwrite(upper.data(), 1, upper.size(), f) == upper.size();
        std::fclose(f);
    }
    const auto again = cache.items(grow, never, failedOut0);
    // Old text must be gone as well as new text present; a cache that went by size alone would
    // still serve "question 3". The whole text is compared, so "question 30" doesn't count.
    h.check(rewritten && std::any_of(again.begin(), again.end(), [](const ChatItem& i) { return isYou(i, "QUESTION 3"); }) &&
                std::none_of(again.begin(), again.end(), [](const ChatItem& i) { return isYou(i, "question 3"); }),
            "a log rewritten in place is read again");

    const std::string queue = h.logFolder() + "/queue.jsonl";
    (void)AtomicFile::write(queue, queueText());
    std::vector<std::string> held;
    // Held messages come after those already sent, so "taken" is expected first although "keep me"
    // was queued before it.
    for (const auto& item : cache.items(queue, never, never)) {
        auto* you = std::get_if<ChatItem::You>(&item.kind);
        // The id prefix "queued-" is what tells a held message from a sent one. An item that isn't
        // yours is listed as "other", so a stray one fails the comparison and shows in the label.
        held.push_back(!you ? "other" : (item.id.rfind("queued-", 0) == 0 ? "held:" : "you:") + you->text);
    }
    h.check(held == std::vector<std::string>{"you:taken", "held:keep me"},
            "held messages from Claude's log: taken back ones gone, taken ones yours, the rest held: " + quotedList(held));
    std::vector<std::string> phoneHeld;
    // The phone's messages carry a queued flag in place of the id prefix; one without the flag
    // counts as sent.
    for (const auto& m : PhoneChatParser::transcriptMessages(queueText()))
        phoneHeld.push_back((m.boolAt("queued").value_or(false) ? "held:" : "you:") + m.stringOr("text"));
    h.check(phoneHeld == std::vector<std::string>{"you:taken", "held:keep me"}, "the phone gets the same: " + quotedList(phoneHeld));
}

void sampleRules(Harness& h, const std::string& sample) {
    struct stat st {};
    // Without a readable sample no rule is reported at all, neither passed nor failed.
    if (::stat(sample.c_str(), &st) != 0) return;
    const double megabytes = static_cast<double>(st.st_size) / 1048576.0;
    auto& cache = ChatLogCache::shared();
    auto& phoneCache = PhoneChatCache::shared();
    const std::string path = h.logFolder() + "/long.jsonl";
    std::error_code ec;
    // Everything below works on this copy, because a line is appended and the given log must stay
    // as it is.
    fs::copy_file(sample, path, fs::copy_options::overwrite_existing, ec);

    // The first read of both caches is timed for the label only; no limit applies to it.
    auto start = std::chrono::steady_clock::now();
    const auto first = cache.items(path, never, never);
    phoneCache.messages(path);
    const double firstMs = msSince(start);
    // Relies on the log ending with a line feed; otherwise this record would join the last line.
    const bool appended = append(path, Harness::line({{"type", "user"}, {"uuid", "new-1"}, {"timestamp", Harness::recordTime},
                                                      {"message", obj({{"content", "one more"}})}}) + "\n");
    // Started again after the append, so the time to write the line isn't counted.
    start = std::chrono::steady_clock::now();
    const auto later = cache.items(path, never, never);
    phoneCache.messages(path);
    const double newLineMs = msSince(start);

    h.check(appended && !first.empty() && !later.empty() && later.back().id == "new-1", "the new line shows up");
    const auto phone = phoneCache.messages(path);
    // Counts over both chats. The computer's side looks for the bare name, so it also finds
    // closing tags and escaped ones; the phone's side looks for an opening tag.
    const auto wrapped = std::count_if(first.begin(), first.end(),
                                       [](const ChatItem& i) {
                                           auto* you = std::get_if<ChatItem::You>(&i.kind);
                                           return you && you->text.find("pasted_content") != std::string::npos;
                                       }) +
                         std::count_if(phone.begin(), phone.end(), [](const JSONValue& m) {
                             return m.stringOr("text").find("<pasted_content") != std::string::npos;
                         });
    h.check(wrapped == 0, "this log: no paste wrapper in your messages (" + std::to_string(wrapped) + ")");

    // A follower and parser of its own read the copy from the first line, independent of what the
    // caches hold. This runs after the append, so both sides end with "new-1".
    LogFollower all;
    ChatLog::Parser parser;
    std::vector<std::string> lines;
    // One call may return only part of a long log; more says whether to ask again.
    for (bool more = true; more;) {
        auto got = all.newLines(path);
        lines.insert(lines.end(), got.lines.begin(), got.lines.end());
        more = got.more;
    }
    // Empty lines aren't fed but still count, so the number given to the parser stays the line's
    // place in the file.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty()) parser.feed(lines[i], static_cast<std::int64_t>(i));
    const auto full = parser.result(never, never);
    const std::size_t m = std::min(newestCompared, later.size());
    // A shorter list fails here, and the size test on the full list keeps the subtraction below
    // from wrapping.
    bool same = m == newestCompared && full.size() >= m;
    // Lined up from the ends, since the cached list may begin partway into the log. With 350
    // cached and 1000 full items, the first pair is later[150] and full[800]. Only ids are
    // compared.
    for (std::size_t i = 0; same && i < m; ++i) same = later[later.size() - m + i].id == full[full.size() - m + i].id;
    h.check(same, "starting near the end shows the same newest " + std::to_string(m) + " messages as reading it all");

    char sentence[128];
    // The sentence is the rule's label, so the measured times are reported whether it passes or
    // fails.
    std::snprintf(sentence, sizeof sentence, "%.0f MB log: first read %.0f ms, a new line %.1f ms", megabytes, firstMs, newLineMs);
    h.check(newLineMs < newLineBudgetMs, sentence);
}

}  // namespace tarvish::LogFollowCheck
