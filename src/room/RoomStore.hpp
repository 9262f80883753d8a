#pragma once
// RoomStore knows which guests sit in each chat's room. It keeps each chat's append-only
// history of joins, welcomes, leaves and clears ("<stem>.roomevents.json") and the members the
// core script derives from it (roomFromEvents; "<stem>.room.json" keeps the list of the last
// write). Other processes may write the same files: a history is looked at again at most every
// 0.5 s and re-read when its modification time (in nanoseconds) moved; this store's own writes
// are remembered so they never count as outside changes. A history that exists but cannot be
// read is never overwritten unless a good history of that chat is in memory.
//
// It also holds the per-prompt state of the room (RoomTurns.cpp): the user's messages counted
// per chat, the round waiting for Claude's Stop per tab, the round counter, and the turns that
// decide when a guest may offer to leave; and which guests are writing an answer right now.
// The rule checks are in RoomCheck.cpp. Main thread; fresh instances (the checks) see the
// same files.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CoreEngine.hpp"
#include "platform/Published.hpp"
#include "transcript/AskedAnswer.hpp"
#include "transcript/RoomEvent.hpp"

namespace tarvish {

class Session;
struct SessionContext;

class RoomStore {
public:
    RoomStore();
    ~RoomStore();
    RoomStore(const RoomStore&) = delete;
    RoomStore& operator=(const RoomStore&) = delete;

    static RoomStore& shared();
    // The application's sessions and core script, which the store uses (attached at boot, held
    // weakly). Without them (none attached, or the application gone) the store knows no open
    // session and asks the application's own core script (appEngine).
    void attach(std::weak_ptr<SessionContext> context);

    // --- History and members ---
    std::vector<RoomEvent> events(const std::string& chatKey);
    std::vector<std::string> room(const std::string& chatKey);  // room names, in the script's order
    // Puts the guest in the room unless it is there ("welcome" also asks it for a greeting in
    // an open tab of the chat); takes it out when it is there.
    void add(const std::string& chatKey, const std::string& guest, bool welcome);
    void leave(const std::string& chatKey, const std::string& guest);
    // Picks up a history another process changed (at most every 0.5 s per chat).
    void syncFromDisk(const std::string& chatKey);
    // At start: the core script decides per chat whether the guests left (clearOnLaunch).
    void launch(bool afterUpdate);
    // Room names: an API guest is its provider whatever the model, a Claude guest its model id;
    // each once, in order.
    static std::vector<std::string> canonical(const std::vector<std::string>& guests);
    // An open tab of the chat.
    std::shared_ptr<Session> session(const std::string& chatKey);
    // Appends one event and writes both files (inner; public for the checks and tests).
    void record(const std::string& chatKey, const std::string& kind, const std::string& guest);
    // Raised by one after every recorded event and every outside change of a history.
    Published<int> changes{0};

    // --- Writing indicators (room names) ---
    void startWriting(const std::string& chatKey, const std::string& guest);
    void stopWriting(const std::string& chatKey, const std::string& guest);
    bool isWriting(const std::string& chatKey, const std::string& guest) const;
    bool anyWriting(const std::string& chatKey) const;
    Published<std::map<std::string, std::map<std::string, int>>> writing;

    // --- Each prompt (RoomTurns.cpp) ---
    void tick(const std::string& chatKey);
    int turns(const std::string& chatKey) const;
    // Applies the joins and leaves the prompt asks for; the leaves as the script named them.
    std::vector<std::string> apply(const std::string& chatKey, const std::string& prompt);
    struct Round {
        std::vector<std::string> guests;  // who takes a turn after Claude on this message
        bool tagged = false;              // the message names them: the mention round answers it
    };
    Round round(const std::string& chatKey, const std::string& prompt);
    void setWaiting(const std::string& sessionId, const std::string& prompt);
    std::optional<std::string> takeWaiting(const std::string& sessionId);
    // The prompt whose room round waits for Claude's Stop, by tab.
    std::map<std::string, std::string> waiting;
    // A newer message: the tab's round counter moves on and its waiting round goes.
    void supersede(const std::string& sessionId);
    // A round starts: its number.
    int beginRound(const std::string& sessionId);
    // The tab's current round number (0 before any).
    int currentRound(const std::string& sessionId) const;
    // The line added to a room guest's instruction about offering to leave ("" for none).
    std::string leaveLine(const std::string& chatKey, const std::string& guest);
    // Takes a "LEAVE?" line off the answer; true (and leaveOffer set) when the offer counts.
    bool readLeaveOffer(AskedAnswer& answer, const std::string& chatKey);
    void stayAsked(const std::string& chatKey, const std::string& guest);
    void resolve(const std::string& chatKey, const AskedAnswer& answer);
    // A JSON array of texts.
    static JSONValue textArray(const std::vector<std::string>& names);
    // Whether the guest can answer: a Claude model, or a provider with a saved key.
    static bool canAnswer(const std::string& guest);

    // --- Pictures ---
    static std::optional<std::vector<std::string>> picture;  // every chat's room in picture mode
    static std::optional<std::set<std::string>> pictureWriting;
    // Draws the move-in invite's guests tile on its own (set by the window layer; none without
    // a display), for the room check.
    static inline std::function<void()> drawInviteTile;

    // --- Rule checks (RoomCheck.cpp) ---
    // The room check mode's two scenario runs: they print one line per rule.
    static bool check();
    static bool checkLaunch();
    // The rules held in memory; the broken ones as sentences.
    static std::vector<std::string> selfCheck();

private:
    // A core-script answer; "" when the script gives none.
    std::string script(std::string_view name, const std::vector<CoreEngine::Arg>& args) const;
    std::optional<std::vector<RoomEvent>> readEvents(const std::string& chatKey);
    std::vector<std::string> derive(const std::string& chatKey, const std::vector<RoomEvent>& events);
    std::optional<std::string> newestItem(const std::string& chatKey);
    bool inRoom(const std::string& chatKey, const std::string& guest);
    int joined(const std::string& chatKey, const std::string& name);
    void changed();

    std::weak_ptr<SessionContext> context_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<std::string, std::vector<std::string>> byKey_;
    std::map<std::string, std::vector<RoomEvent>> eventsByKey_;
    std::map<std::string, std::vector<std::string>> done_;
    std::map<std::string, std::int64_t> seen_;  // modification time (ns) as last read or written
    std::map<std::string, double> lastLook_;
    std::set<std::string> unreadable_;
    std::map<std::string, int> turns_;
    std::map<std::string, std::map<std::string, int>> joinedTurn_, offerTurn_, stayTurn_;
    std::map<std::string, int> rounds_;
};

}  // namespace tarvish
