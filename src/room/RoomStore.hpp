#pragma once
// RoomStore knows which guests are in each chat's room, their join and leave history, which
// guests are writing an answer and the turn counters. For now rooms live in memory: guests join
// and leave through the add-to-chat list, and the history is what this process recorded. The
// group-chat work adds the room files, the members derived by the core script, the greeting and
// the rounds. Main thread.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "room/RoomEvent.hpp"

namespace tarvish {

class RoomStore {
public:
    static RoomStore& shared();
    RoomStore() = default;
    ~RoomStore();
    RoomStore(const RoomStore&) = delete;
    RoomStore& operator=(const RoomStore&) = delete;

    std::vector<std::string> room(const std::string& chatKey) const;   // guest identifiers
    std::vector<RoomEvent> events(const std::string& chatKey) const;
    // Re-reads the chat's room history when its file changed on disk.
    void syncFromDisk(const std::string& chatKey);
    // Moves on every change of any room, posted to run after the change's own work.
    Published<int> changes{0};

    // Puts the guest in the room unless a guest of the same provider (for Claude, the same
    // model) is in it already: records "welcome" when `welcome` is set, else "join".
    void add(const std::string& chatKey, const std::string& who, bool welcome);
    // Records "leave" when the guest is in the room; otherwise nothing.
    void leave(const std::string& chatKey, const std::string& who);
    // Room names, one per guest: an API guest by its provider id ("grok:grok-4.7" and "grok" are
    // "grok", "codex" is "chatgpt"), each Claude model by itself; duplicates once.
    static std::vector<std::string> canonical(const std::vector<std::string>& guests);

    // How many answers each guest (by room name) is writing, per chat key.
    Published<std::map<std::string, std::map<std::string, int>>> writing;
    void startWriting(const std::string& chatKey, const std::string& who);
    void stopWriting(const std::string& chatKey, const std::string& who);
    bool isWriting(const std::string& chatKey, const std::string& who) const;
    bool anyWriting(const std::string& chatKey) const;

    // In picture mode: the room every chat shows, and the guests shown writing.
    static inline std::optional<std::vector<std::string>> picture;
    static inline std::optional<std::set<std::string>> pictureWriting;
    // Raises the session's round counter and clears its waiting prompt.
    void supersede(const std::string& sessionId);
    void tick(const std::string& chatKey);
    // Applies the joins and leaves the prompt asks for; the guests it sent away.
    std::vector<std::string> apply(const std::string& chatKey, const std::string& prompt);
    struct Round {
        std::vector<std::string> guests;  // who takes a turn on this message
        bool tagged = false;
    };
    Round round(const std::string& chatKey, const std::string& prompt);
    // The prompt whose room round waits for Claude's Stop, by session id.
    std::map<std::string, std::string> waiting;
    std::optional<std::string> takeWaiting(const std::string& sessionId);
    // At start: keep the rooms after an update, else let the guests leave; traces one line.
    void launch(bool afterUpdate);
    bool check();
    bool checkLaunch();

private:
    bool holds(const std::string& chatKey, const std::string& who) const;
    void record(const std::string& chatKey, RoomEvent::Kind kind, const std::string& who);

    std::map<std::string, std::vector<std::string>> byKey_;
    std::map<std::string, std::vector<RoomEvent>> eventsByKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::string, int> rounds_;
    std::map<std::string, int> turns_;
};

}  // namespace tarvish
