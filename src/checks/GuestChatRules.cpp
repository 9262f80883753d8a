// The chat rules of the guest check: where a guest's answer lands among the transcript's items,
// how a stopped or queued prompt reads from a transcript, which texts are harness output, when a
// just-sent message stops showing as pending, and how Claude Code's screen rows are read. Canned
// items, transcripts and screen rows; the two transcripts live in the temporary folder only for
// the read.
#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "app/PromptOnce.hpp"
#include "sessions/ClaudeScreen.hpp"
#include "checks/GuestCheck.hpp"
#include "core/CoreEngine.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/ChatLogCache.hpp"
#include "transcript/PhoneChatParser.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Privacy.hpp"
#include "room/GroupChat.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Modes.hpp"

namespace tarvish::GuestCheck {
namespace {

using Date = ChatItem::Date;

Date at(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

ChatItem you(const std::string& id, const std::string& text, std::optional<Date> when = std::nullopt) {
    return {id, ChatItem::You{text}, when};
}

ChatItem claude(const std::string& id, const std::string& text, std::optional<Date> when = std::nullopt) {
    return {id, ChatItem::Claude{text, false}, when};
}

std::vector<std::string> ids(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

std::string freshUuid() {
    char* uuid = g_uuid_string_random();
    std::string out = uuid;
    g_free(uuid);
    return out;
}

// Writes the lines as a transcript in the temporary folder, reads it once through the shared
// cache with both judgements saying no, and removes it. A failed write or removal is ignored:
// the rule judges whatever was read.
std::vector<ChatItem> readTranscript(const std::string& stem, const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    const std::string path = std::string(g_get_tmp_dir()) + "/" + stem + std::to_string(getpid()) + "-" + freshUuid() + ".jsonl";
    (void)AtomicFile::write(path, text);
    const ChatLog::Test no = [](const std::string&) { return false; };
    auto items = ChatLogCache::shared().items(path, no, no);
    std::remove(path.c_str());
    return items;
}

std::string cover(const std::optional<std::pair<int, int>>& rows) {
    if (!rows) return "none";
    return "top " + std::to_string(rows->first) + ", lower " + std::to_string(rows->second);
}

void mergeRules(Check& check, const ChatLog::Wording& wording) {
    const std::string joinText = "@chatgpt @grok come join the chat";
    AskedAnswer g1 = AskedAnswer::contextAnswer("g1", "chatgpt:gpt-6.2-astra", "Hi.", at(100));
    AskedAnswer g2 = AskedAnswer::contextAnswer("g2", "grok:grok-4.7", "Hello.", at(101));
    for (auto* g : {&g1, &g2}) {
        g->after = "c1";
        g->forPrompt = joinText;
    }
    const auto now = std::chrono::system_clock::now();
    auto c1 = ids(ChatLog::merge({claude("c1", "Done."), you("u2", joinText), claude("c3", "Later.")}, {g2, g1}, {}, {},
                                 now, wording));
    check(c1 == std::vector<std::string>{"c1", "u2", "asked-g1", "asked-g2", "c3"},
          "mention answers after their message: " + listText(c1));

    // A fresh id each run: the merge remembers where it first saw an answer.
    const double t = 1000000;
    AskedAnswer late = AskedAnswer::contextAnswer("late-" + freshUuid(), "grok:grok-4.7", "Late.", at(t - 25));
    std::vector<ChatItem> items = {you("y1", "thoughts?", at(t - 60)), claude("c9", "Here's my take.", at(t - 10))};
    auto c2 = ids(ChatLog::merge(items, {late}, {}, {}, at(t), wording));
    check(c2 == std::vector<std::string>{"y1", "c9", "asked-" + late.id},
          "a guest's answer that just landed goes at the end: " + listText(c2));
    items.push_back(claude("c10", "More.", at(t + 5)));
    auto c3 = ids(ChatLog::merge(items, {late}, {}, {}, at(t + 6), wording));
    check(c3 == std::vector<std::string>{"y1", "c9", "asked-" + late.id, "c10"},
          "it keeps its place; newer lines follow: " + listText(c3));
}

void transcriptRules(Check& check) {
    auto c6 = readTranscript(
        "tarvish-stopped-",
        {R"({"type":"user","uuid":"u1","timestamp":"2026-11-24T09:00:00.000Z","message":{"role":"user","content":"@gemini leave"}})",
         R"({"type":"user","uuid":"u2","isMeta":true,"timestamp":"2026-11-24T09:00:00.300Z","message":{"role":"user","content":"Operation stopped by hook: Gemini left"}})",
         R"({"type":"system","subtype":"informational","uuid":"s1","timestamp":"2026-11-24T09:00:00.300Z","content":"Operation stopped by hook: Gemini left","level":"warning"})",
         R"({"type":"assistant","uuid":"a1","timestamp":"2026-11-24T09:01:00.000Z","message":{"model":"<synthetic>","role":"assistant","content":[{"type":"text","text":"No response requested."}]}})"});
    const auto* only = c6.size() == 1 ? std::get_if<ChatItem::You>(&c6.front().kind) : nullptr;
    check(only && only->text == "@gemini leave", "a stopped prompt: only your message shows (" + listText(ids(c6)) + ")");

    const std::vector<std::string> queued = {
         R"({"type":"user","uuid":"q0","promptId":"df171825-cfc1-4aad-a04f-7b6c9c9eb21e","timestamp":"2026-11-24T10:32:26.395Z","message":{"role":"user","content":"dont tell me when its fixed tell me how"}})",
         R"({"type":"queue-operation","operation":"enqueue","timestamp":"2026-11-24T10:33:06.694Z","content":"@grok validate the fix / gug is right after claude comes back"})",
         R"({"type":"queue-operation","operation":"remove","timestamp":"2026-11-24T10:33:13.296Z","content":"@grok validate the fix / gug is right after claude comes back","reason":"absorbed_mid_turn"})",
         R"({"type":"attachment","uuid":"q1","timestamp":"2026-11-24T10:33:06.607Z","attachment":{"type":"queued_command","prompt":"@grok validate the fix / gug is right after claude comes back","commandMode":"prompt","origin":{"kind":"human"},"humanTurn":true}})",
         R"({"type":"system","subtype":"informational","uuid":"q2","timestamp":"2026-11-24T10:33:07.000Z","content":"Operation stopped by hook: Grok: Looks right.","level":"warning"})",
         R"({"type":"user","uuid":"q3","isMeta":true,"timestamp":"2026-11-24T10:33:07.100Z","message":{"role":"user","content":"Operation stopped by hook: Grok: Looks right."}})",
         R"({"type":"assistant","uuid":"q4","timestamp":"2026-11-24T10:34:00.908Z","message":{"role":"assistant","content":[{"type":"text","text":"Your @grok came while I was working."}]}})"};
    auto c7 = readTranscript("tarvish-queued-", queued);
    std::vector<std::string> seen;
    for (const auto& item : c7) {
        if (auto* y = std::get_if<ChatItem::You>(&item.kind)) seen.push_back("you:" + y->text);
        else if (auto* c = std::get_if<ChatItem::Claude>(&item.kind)) seen.push_back("claude:" + c->text);
        else seen.push_back("other");
    }
    check(seen == std::vector<std::string>{"you:dont tell me when its fixed tell me how",
                                           "you:@grok validate the fix / gug is right after claude comes back",
                                           "claude:Your @grok came while I was working."},
          "a message queued mid-turn: yours, no hook lines, Claude stays Claude (" + listText(seen) + ")");

    // The same lines as the phone's chat reads them.
    std::string whole;
    for (std::size_t i = 0; i < queued.size(); ++i) whole += (i ? "\n" : "") + queued[i];
    std::vector<std::string> phone;
    for (const auto& m : PhoneChatParser::transcriptMessages(whole)) phone.push_back(m.stringOr("role") + ":" + m.stringOr("text"));
    check(phone == std::vector<std::string>{"user:dont tell me when its fixed tell me how",
                                            "user:@grok validate the fix / gug is right after claude comes back",
                                            "assistant:Your @grok came while I was working."},
          "a message queued mid-turn reaches the phone's chat as yours (" + listText(phone) + ")");
}

void harnessRules(Check& check, CoreEngine& engine) {
    const char* texts[] = {"<agent-message from=\"x\">hi @grok</agent-message>",
                           "<task-notification>x",
                           "<command-name>/clear</command-name>",
                           "<system-reminder>\nx",
                           "<local-command-stdout>ok",
                           "<bash-input>ls",
                           "<div>x</div> @gemini why?",
                           "<3 thanks",
                           "<Button/> hi",
                           "hi @grok",
                           "  <command-message>x"};
    for (const char* text : texts)
        check(ChatLog::isHarness(text) == (engine.string("isHarnessText", {text}) == "1"),
              std::string("Bubbles and core agree on ") + text);
}

void pendingRules(Check& check) {
    const ChatLog::Provisional p1{"pending-1", "hi @grok", at(0), 0};
    const ChatLog::Provisional p2{"pending-2", "hi @grok", at(0), 1};
    const std::vector<ChatItem> logged = {you("u", "hi @grok")};
    check(ChatLog::stillPending({p1}, {}, at(10)).size() == 1, "shown before it's logged");
    check(ChatLog::stillPending({p1}, logged, at(10)).empty(), "gone once logged");
    check(ChatLog::stillPending({p2}, logged, at(10)).size() == 1, "the same words sent again wait for their own line");
    check(ChatLog::stillPending({p1}, {}, at(4000)).size() == 1, "a message that doesn't land stays (marked waiting)");
    const ChatItem sent = you("pending-1", "x", at(0));
    check(ChatLog::caption(sent, at(120)) == std::string("waiting"), "\u2026and says waiting");
    check(ChatLog::caption(sent, at(5)) != std::string("waiting"), "not at first");
}

}  // namespace

void chatRules(Check& check, CoreEngine& engine) {
    const std::string rule = boxRule();
    const auto wording = ChatLog::Wording::of(engine);
    mergeRules(check, wording);
    {
        AskedAnswer g1 = AskedAnswer::contextAnswer("g1", "chatgpt:gpt-6.2-astra", "Hi!",
                                                    std::chrono::system_clock::time_point(std::chrono::seconds(100)));
        g1.forPrompt = "@chatgpt @grok come join the chat";
        const JSONValue line = JSONValue::object({{"who", "you"}, {"text", "@chatgpt @grok come join the chat"}, {"at", 200000}});
        check(GroupChat::entry(g1, {line}).numberAt("at") == 200001.0, "group chat: the answer after the message it answers");
    }
    for (const auto& s : PromptOnce::selfCheck()) check(false, s);
    transcriptRules(check);
    harnessRules(check, engine);
    for (const auto& s : ChatLog::orderCheck(wording)) check(false, s);
    for (const auto& sentence : RoomStore::selfCheck()) check(false, sentence);
    pendingRules(check);

    const std::vector<std::string> rowsA = {"\u276F Count slowly from 1 to 40", "", "\u276F second message typed while busy",
                                            "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now", "\u276F a long one that wraps",
                                            "  onto the next row", "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now",
                                            "\u00B7 Noodling\u2026", rule, "\u276F Press up to edit queued messages", rule};
    auto a = ChatLog::queuedOnScreen(rowsA);
    check(a == std::vector<std::string>{"second message typed while busy", "a long one that wraps onto the next row"},
          "queued messages read from the screen: " + listText(a));
    check(ChatLog::queuedOnScreen({"\u276F hello", "  \u23BF  Done"}).empty(), "a finished step isn't queued");
    const std::vector<std::string> rowsC = {"\u276F Write a story", "", "\u276F keep me", "", "\u276F remove me",
                                            "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now"};
    auto c = ChatLog::queuedOnScreen(rowsC, std::vector<bool>{false, false, true, false, true, true});
    check(c == std::vector<std::string>{"keep me", "remove me"}, "several queued, the sent one left out: " + listText(c));

    const auto now = std::chrono::system_clock::now();
    check(ChatLog::caption(you("queued-0", "x", now), now) == std::string("Queued: Claude reads it next"), "queued says so");
    auto held = ids(ChatLog::withQueued({you("u1", "first"), claude("c1", "ok"), you("u2", "see that  pill twice")},
                                        {"see that pill twice", "a new one"}, now));
    check(held == std::vector<std::string>{"u1", "c1", "queued-u2", "queued-1"},
          "a held message shows once (the logged bubble marked queued): " + listText(held));

    const std::vector<std::string> rowsD = {"\u25CF It appears in TestFlight once Apple has", "  processed it.", "",
                                            "\u273B Working\u2026 (12s \u00B7 esc to interrupt)", "", "\u276F bubble",
                                            "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now", "", rule, "\u276F ", rule};
    const std::vector<std::string> rowsE = {"\u25CF done", "", "\u273B Thinking\u2026 (3s)", "", rule, "\u276F ", rule};
    auto d = ClaudeScreen::coverRows(rowsD);
    check(d == std::pair<int, int>{3, 4},
          "the working line stays, the held message under it is covered: " + cover(d));
    check(ClaudeScreen::coverRows(rowsE) == std::pair<int, int>{2, 1}, "no held message: just the working line stays");

    std::vector<std::string> modes;
    for (const char* m : {"  \u23F8 plan mode on (shift+tab to cycle)", "  \u23F5\u23F5 auto mode on", "  \u23F5\u23F5 accept edits on"})
        modes.push_back(Modes::claudeMode({"text", rule, "\u276F ", rule, m}));
    modes.push_back(Modes::claudeMode({"plan mode on in Claude's own words", rule, "\u276F ", rule, "  ? for shortcuts"}));
    check(modes == std::vector<std::string>{"plan", "auto", "edits", "normal"},
          "Claude Code's mode is read from under its input box");
    check(Privacy::isHelperFolder("/Users/x/Documents/Tarvish/.claude/worktrees/agent-a3a88") &&
              Privacy::isHelperFolder("/private/tmp/claude-501/x/scratchpad/listentest") &&
              !Privacy::isHelperFolder("/Users/x/Documents/Tarvish") && !Privacy::isHelperFolder("/Users/x/tmp-notes"),
          "a helper's folder is never a project");

    auto wd = ClaudeScreen::workingLine(rowsD);
    auto we = ClaudeScreen::workingLine(rowsE);
    check(wd && we && wd->word == "Working\u2026" && we->word == "Thinking\u2026",
          "Claude's working word is read for the phone");
    check(ClaudeScreen::coverRows({"\u25CF text", "", "", rule, "\u276F ", rule}) == std::pair<int, int>{1, 0},
          "no working line seen: as before");
    auto h = ClaudeScreen::coverRows({"\u25CF \u2022 a bullet\u2026 with dots", "", rule, "\u276F ", rule});
    check(h && h->first == 0, "a bullet of Claude's isn't the working line");

    auto glued = ChatLog::withQueued({claude("c0", "It appears in TestFlight once Apple has processed it."), you("pending-1", "bubble")},
                                     {"t appears in TestFlight once **Apple** bubble"}, now);
    const auto* last = glued.empty() ? nullptr : std::get_if<ChatItem::You>(&glued.back().kind);
    check(ids(glued) == std::vector<std::string>{"c0", "queued-pending-1"} && last && last->text == "bubble",
          "a held message with Claude's text glued on is your one message, in your words: " + listText(ids(glued)));
    auto three = ids(ChatLog::withQueued({you("p1", "bubble"), you("p2", "bubble"), you("p3", "bubble")},
                                         {"bubble", "bubble", "bubble"}, now));
    check(three == std::vector<std::string>{"queued-p1", "queued-p2", "queued-p3"},
          "three held \"bubble\"s are three bubbles, not six: " + listText(three));
    check(ChatLog::queuedMatch("yes do it", {{0, "yes"}, {1, "yes do it"}}, {}) == std::size_t{1},
          "the same words win over words it only contains");

    AskedAnswer asking = AskedAnswer::contextAnswer("p", "grok:grok-4.7", "", at(1));
    asking.pending = true;
    asking.forPrompt = "hi @grok";
    auto merged = ids(ChatLog::merge({you("u", "hi @grok")}, {asking}, {}, {}, now, wording));
    check(std::find(merged.begin(), merged.end(), "asked-p") == merged.end(), "nothing shows while a guest is asked");
}

}  // namespace tarvish::GuestCheck
