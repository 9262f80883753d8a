#pragma once
// PromptOnce merges the copies of one submitted prompt. A prompt can reach the socket twice as a
// "pending" request: from the hook entry the application wrote into Claude Code's settings and
// from a Claude Code plugin's hook (plugin = true). The first copy does the work (listen-only,
// guest mentions, the room, the extra context); later copies wait. When the owner hands out its
// answer, a stop reaches every copy, any other answer goes to one copy (the first plugin copy,
// else the first copy) and the others get an empty answer. A copy that arrives after the answer,
// within the entry's life (5 s for keys without a prompt id, 600 s with one), gets an empty
// answer at once.
//
// An entry whose work is still running is never dropped for its age (a guest mention round can
// take minutes): every copy that joined gets an answer. Only after the socket's own wait
// (600 s), when no copy can be answered any more, is such an entry dropped.
//
// One process-wide instance (shared()), never released; tests and the self-check make their own.
// join() runs on the main thread; the hand-out (fan) may run on any thread. A mutex guards the
// table; reply callbacks are always called with it released.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class PromptOnce : public std::enable_shared_from_this<PromptOnce> {
public:
    // The socket connection's reply: a text is one line, an empty text an empty line, none no line.
    using Reply = std::function<void(std::optional<std::string>)>;

    struct Joined {
        bool own = false;                               // this copy does the work
        std::function<void(std::optional<std::string>)> fan;  // the owner's one hand-out; others: no-op
    };

    static PromptOnce& shared();
    static std::shared_ptr<PromptOnce> make();

    // "id:<session>|<prompt id>|<prompt>" with a prompt id, else "tx:<session>|<prompt>"; the
    // prompt trimmed of blanks and line breaks at both ends.
    static std::string key(const std::string& session, const std::string& promptId, const std::string& prompt);

    // Joins the copy to its key's entry (now: seconds on any steady clock, the same for every
    // call). A copy that does not own must not answer its request itself.
    Joined join(const std::string& key, bool plugin, Reply reply, double now);

    // The broken rules as sentences; empty when every rule holds.
    static std::vector<std::string> selfCheck();

    // Seconds a finished entry stays to answer late copies.
    static double window(const std::string& key);
    // Seconds after which an unfinished entry is dropped: the socket gives up on its copies then.
    static constexpr double runningLimitSeconds = 600;

    PromptOnce() = default;
    PromptOnce(const PromptOnce&) = delete;
    PromptOnce& operator=(const PromptOnce&) = delete;

private:
    struct Caller {
        Reply reply;
        bool plugin = false;
    };
    struct Entry {
        std::vector<Caller> callers;
        bool done = false;
        double at = 0;
        unsigned long long serial = 0;
    };

    // Hands the answer of one entry out; an expired entry's owner finds nothing (a newer entry
    // under the same key has another serial).
    void finish(const std::string& key, unsigned long long serial, std::optional<std::string> answer);
    // Which text each caller gets for this answer, in joining order.
    static std::vector<std::optional<std::string>> handOut(const std::vector<bool>& pluginFlags,
                                                           const std::optional<std::string>& answer);

    std::mutex lock_;
    std::map<std::string, Entry> entries_;
    unsigned long long nextSerial_ = 0;
};

}  // namespace tarvish
