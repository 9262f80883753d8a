/*
 * Keeps a mutex-guarded table with one entry per prompt key, so that several requests for the same
 * prompt lead to one piece of work. join() first drops entries past their age, then makes the
 * caller the owner of a new entry, parks its reply in a running one, or answers it at once from a
 * finished one. The owner later calls its fan, which goes through finish() to mark the entry done
 * and take the parked replies, and handOut() decides which text each of them gets. selfCheck()
 * runs these rules on an instance of its own with made-up times.
 */
#include "app/PromptOnce.hpp"

#include <algorithm>

#include "platform/Text.hpp"

namespace tarvish {

namespace {

constexpr double wordsWindowSeconds = 5;     // keys without a prompt id: the same words at once
constexpr double promptIdWindowSeconds = 600;
// Matched as raw text, not parsed: an answer counts as a stop only if it holds exactly these
// characters, with no blank after the colon.
constexpr const char* stopMarker = "\"continue\":false";

std::string listLiteral(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", \"" : "\"") + texts[i] + "\"";
    return out + "]";
}

std::string listLiteral(const std::vector<bool>& flags) {
    std::string out = "[";
    for (size_t i = 0; i < flags.size(); ++i) out += std::string(i ? ", " : "") + (flags[i] ? "true" : "false");
    return out + "]";
}

}  // namespace

PromptOnce& PromptOnce::shared() {
    // Never released: fans handed out earlier may still run late on another thread.
    static auto* instance = new std::shared_ptr<PromptOnce>(make());
    return **instance;
}

// Instances must be owned by a shared_ptr: join() takes weak_from_this(), and without such an
// owner its fans would find nothing to finish.
std::shared_ptr<PromptOnce> PromptOnce::make() { return std::make_shared<PromptOnce>(); }

// The words are part of the key even with a prompt id, since a message queued mid-turn can carry
// the id of the one before it.
std::string PromptOnce::key(const std::string& session, const std::string& promptId, const std::string& prompt) {
    const std::string words = Text::trim(prompt);
    if (!promptId.empty()) return "id:" + session + "|" + promptId + "|" + words;
    return "tx:" + session + "|" + words;
}

double PromptOnce::window(const std::string& key) {
    return key.rfind("tx:", 0) == 0 ? wordsWindowSeconds : promptIdWindowSeconds;
}

PromptOnce::Joined PromptOnce::join(const std::string& key, bool plugin, Reply reply, double now) {
    Joined joined;
    // A copy that does not own keeps this no-op, so fan can be called without a check.
    joined.fan = [](std::optional<std::string>) {};
    bool answerNow = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(entries_, [now](const auto& item) {
            const auto& [k, entry] = item;
            const double age = now - entry.at;
            // Age counts from the first copy's join and is not renewed when the work finishes. A
            // finished "tx:" entry joined at 1000 still catches a copy at 1002 but is gone at
            // 1030.
            return age >= (entry.done ? window(k) : runningLimitSeconds);
        });
        auto found = entries_.find(key);
        if (found != entries_.end() && found->second.done) {
            answerNow = true;
        } else if (found != entries_.end()) {
            found->second.callers.push_back({std::move(reply), plugin});
        } else {
            // The serial tells apart entries that use the same key one after another. If entry 1
            // expires and a new join creates entry 2, the late fan of entry 1 finds serial 2 and
            // leaves the new callers alone.
            const unsigned long long serial = ++nextSerial_;
            entries_[key] = Entry{{{std::move(reply), plugin}}, false, now, serial};
            joined.own = true;
            std::weak_ptr<PromptOnce> weak = weak_from_this();
            joined.fan = [weak, key, serial](std::optional<std::string> answer) {
                if (auto self = weak.lock()) self->finish(key, serial, std::move(answer));
            };
        }
    }
    // A late copy: the work was done and its answer went out; this copy has nothing to add.
    if (answerNow && reply) reply(std::string());
    return joined;
}

std::vector<std::optional<std::string>> PromptOnce::handOut(const std::vector<bool>& pluginFlags,
                                                            const std::optional<std::string>& answer) {
    std::vector<std::optional<std::string>> out(pluginFlags.size());
    if (answer && answer->find(stopMarker) != std::string::npos) {
        std::fill(out.begin(), out.end(), answer);  // a stop must reach every copy
        return out;
    }
    // With flags {false, true} and "answer", the result is {"", "answer"}; without a plugin copy,
    // index 0 gets it. An absent answer stays absent for the chosen copy, while the others still
    // get an empty text.
    auto designated = std::find(pluginFlags.begin(), pluginFlags.end(), true);
    const size_t chosen = designated == pluginFlags.end() ? 0 : static_cast<size_t>(designated - pluginFlags.begin());
    for (size_t i = 0; i < out.size(); ++i) out[i] = i == chosen ? answer : std::optional<std::string>(std::string());
    return out;
}

void PromptOnce::finish(const std::string& key, unsigned long long serial, std::optional<std::string> answer) {
    std::vector<Caller> callers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = entries_.find(key);
        // The done test makes a second call of the same fan do nothing.
        if (found == entries_.end() || found->second.done || found->second.serial != serial) return;
        found->second.done = true;
        // The replies are moved out so they can run after the lock is released; the entry itself
        // stays, marked done, to catch late copies.
        callers = std::move(found->second.callers);
        found->second.callers.clear();
    }
    std::vector<bool> flags;
    for (const auto& c : callers) flags.push_back(c.plugin);
    auto texts = handOut(flags, answer);
    for (size_t i = 0; i < callers.size(); ++i)
        if (callers[i].reply) callers[i].reply(texts[i]);
}

std::vector<std::string> PromptOnce::selfCheck() {
    std::vector<std::string> failures;
    auto once = make();
    std::vector<std::string> said;
    auto recorder = [&said](std::string tag) {
        return [&said, tag](std::optional<std::string> text) { said.push_back(tag + text.value_or("")); };
    };
    auto ignore = [](std::optional<std::string>) {};
    const double t = 1000;

    // 1-2: a message queued mid-turn keeps Claude Code's prompt id but has new words.
    const std::string promptId = "0b7f7c1e-4c52-4a8e-9d55-2f8f3f0c9a11";
    const std::string first = key("s", promptId, "dont tell me when its fixed tell me how");
    const std::string second = key("s", promptId, "@grok validate the fix / gug is right after claude comes back");
    const bool firstOwns = once->join(first, false, ignore, t).own;
    const bool secondOwns = once->join(second, false, ignore, t).own;
    if (!firstOwns || !secondOwns) failures.push_back("a message queued mid-turn (same prompt_id, new words) starts its own work");
    if (once->join(second, true, ignore, t).own) failures.push_back("the queued message's second hook starts nothing");

    // 3-4: the settings copy owns; the plugin copy gets the context.
    auto settings = once->join("id:s|p1", false, recorder("settings:"), t);
    auto plugin = once->join("id:s|p1", true, recorder("plugin:"), t);
    if (!settings.own || plugin.own) failures.push_back("only the first starts the work");
    settings.fan(std::string("answer"));
    // Sorted before comparing, so the check covers who got which text and not the order of the
    // replies.
    auto sorted = said;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::vector<std::string>{"plugin:answer", "settings:"})
        failures.push_back("extra context goes to one copy, the plugin's: " + listLiteral(said));

    // 5: a stop reaches every copy, whatever the flags.
    const std::string stop = R"({"continue":false,"stopReason":"Grok: hi"})";
    for (const std::vector<bool>& flags : {std::vector<bool>{true, true}, {false, true}, {true, false}}) {
        auto texts = handOut(flags, stop);
        if (!std::all_of(texts.begin(), texts.end(), [&](const auto& x) { return x == stop; }))
            failures.push_back("a stop reaches every copy (" + listLiteral(flags) + ")");
    }

    // 6: a copy after the answer went out starts nothing and gets an empty answer.
    const bool againOwns = once->join("id:s|p1", true, recorder("again:"), t).own;
    // Relies on join() calling the reply before it returns, which makes "again:" the last text
    // recorded.
    if (againOwns || said.empty() || said.back() != "again:") failures.push_back("the same prompt_id again starts nothing");

    // 7
    if (!once->join("id:s|p2", false, ignore, t).own) failures.push_back("a new prompt starts its work");

    // 8-9: the same words without a prompt id, twice at once and again later.
    auto words = once->join("tx:s|same words", false, ignore, t);
    // Finishing at once leaves a done entry: the copy at t + 2 is within the 5 seconds and owns
    // nothing, while the one at t + 30 finds the entry dropped and owns a new one.
    if (words.own) words.fan(std::string());
    if (!words.own || once->join("tx:s|same words", false, ignore, t + 2).own)
        failures.push_back("the same words twice at once: one ask");
    if (!once->join("tx:s|same words", false, ignore, t + 30).own)
        failures.push_back("the same words sent again later go through");
    return failures;
}

}  // namespace tarvish
