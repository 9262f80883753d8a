#pragma once
// PhoneLink is the one service of the phone link: a WebSocket listener on the local network
// (PhoneHost, advertised over mDNS under the host id), the relay mailbox for a phone away from
// it (PhoneRelay), and one Client per connected phone. Every frame either way is sealed under
// the link key (PhoneFrames); a frame that does not open, or whose nonce was seen before (in this
// run or an earlier one), is not a message and closes a local connection. What the phone asks goes to handle(); what it is sent
// comes from PhoneMessages. Main thread; the key is read on a worker and kept until unpair().
#include <sigc++/sigc++.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/BarModel.hpp"
#include "phone/PhoneFrames.hpp"
#include "phone/PhoneHost.hpp"
#include "platform/Http.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class PhoneRelay;
struct PhoneContext;

// The answer to the phone that asked: true when it went out, false when it could not go the
// phone's way (too big for the relay's mailbox), so that nothing is counted as seen on the phone.
// A step that returns nothing counts as gone out.
class PhoneReply {
public:
    PhoneReply() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PhoneReply> &&
                                                std::is_invocable_v<F&, JSONValue>>>
    PhoneReply(F step) {  // implicit: any answering step will do
        if constexpr (std::is_same_v<std::invoke_result_t<F&, JSONValue>, bool>) {
            step_ = std::move(step);
        } else {
            step_ = [step = std::move(step)](JSONValue answer) mutable {
                step(std::move(answer));
                return true;
            };
        }
    }
    bool operator()(JSONValue answer) const { return step_ && step_(std::move(answer)); }

private:
    std::function<bool(JSONValue)> step_;
};

// What the link sends and reads of the rest of the application. The standard one
// (phoneMessages) reads the application through a PhoneContext; tests give their own or build
// the standard one over a context of their own.
class PhoneMessages {
public:
    virtual ~PhoneMessages() = default;
    // The messages of the three slots a ready phone is kept up to date in.
    virtual JSONValue sessionsMessage() = 0;
    virtual JSONValue todosMessage() = 0;
    virtual JSONValue barMessage(const std::string& session) = 0;
    // A tab with this session id is open.
    virtual bool hasSession(const std::string& session) = 0;
    // Calls `changed` after each change of the bars or of the update state.
    virtual std::vector<sigc::connection> watch(std::function<void()> changed) = 0;

    // What the phone asks of a session (none of it when the tab is gone).
    // The tab's project folder; none when no tab has this session id.
    virtual std::optional<std::string> projectOf(const std::string&) { return std::nullopt; }
    // Types a message typed on the phone into the tab's Claude Code and submits it, with the
    // user's unsent draft set aside; `typed` runs once the text is in the terminal.
    virtual void typeMessage(const std::string&, const std::string&, std::function<void()>) {}
    // Takes a message back out of Claude Code's queue.
    virtual void unqueue(const std::string&, const std::string&) {}
    // A session's chat as the phone sees it, oldest first, before the outbox marks it: one
    // shared list, never changed, so that a chat read again each second is not copied.
    using Chat = std::shared_ptr<const JSONValue::Array>;
    // The session's chat; null or empty when it has none.
    virtual Chat chat(const std::string&) { return nullptr; }
    // Carries out a tap or a request on a tab's bar ("click", "dismiss", "sendNow", "mode",
    // "unqueue", "startProject", "keyValue"), on a to-do ("todo", "todoValue", "todoCancel",
    // "todoFile"), a guest key ("saveKey") or an update ("updateMac"); `reply` answers the phone
    // that asked, at once or later.
    virtual void act(const std::string&, const std::string&, const JSONValue&, const PhoneReply&) {}

    // What the pushes and the live card read.
    // The to-dos that wait, for the live card and the pushes: the update to-do first when there
    // is one (with "from" "claude" and no delivery), then the core script's waiting to-dos with
    // their deliveries, the computer-only ones left out.
    virtual JSONValue::Array waitingTodos() { return {}; }
    // The core script's waiting to-dos as it gave them (the badge counts these).
    virtual JSONValue::Array scriptTodos() { return {}; }
    // The update that is ready to install; empty when none.
    virtual std::string readyVersion() { return {}; }
    // A quiet look for an update (a phone said hello).
    virtual void checkUpdatesQuietly() {}
    // The open tabs: session id and project folder.
    virtual std::vector<std::pair<std::string, std::string>> tabs() { return {}; }
};

class PhoneOutbox;

class PhoneLink {
public:
    // One phone: a local connection, or the relay's mailbox.
    class Client {
    public:
        explicit Client(PhoneLink& link);
        PhoneLink& link;
        bool ready = false;                 // said hello; only ready phones get pushes
        std::optional<std::string> open;    // the session the phone has open
        double seen;                        // when its last frame was accepted (MainQueue::now())
        // Chat keys of the chat last sent for `open`, shared with the chat as cut for sending.
        std::shared_ptr<const std::vector<std::string>> sentChat;
        int limit = 50;                     // most chat messages in one chat message
        std::map<std::string, std::string> last;  // slot → sorted JSON of the last message sent
        size_t frameLimit = 0;              // the longest frame its way carries; 0: no limit
        std::function<void(const std::string& frame)> sendFrame;
        std::function<void()> close;
        Timer helloDeadline;                // a local phone that has not said hello by then goes

        // Seals and sends a message; false when it did not go. A frame longer than the limit is
        // not sent; a file in it is answered with the file's size instead, so the phone says why.
        bool send(const JSONValue& message);
        // The same with the message's JSON text already made (one text for many phones).
        bool send(const JSONValue& message, const std::string& json);
        // The same with the frame already sealed (one frame for several phones); none: not sent.
        bool sendSealed(const JSONValue& message, const std::optional<std::string>& frame);
        // Sends only when it differs from the last message of the slot (or when forced).
        void sendIfChanged(const JSONValue& message, const std::string& slot, bool force);
        // The same with the message's JSON text already made (one text for many phones).
        void sendIfChanged(const JSONValue& message, const std::string& print, const std::string& slot, bool force);
        // Forgets what was sent, so the next sends go out in full.
        void forget();
        // Sends the session's chat: only the new and grown messages when that tells the change,
        // else (or when `full`) the whole list; nothing when it is as last sent.
        void pushChat(const std::string& session, bool full);
    };

    struct Parts {
        std::shared_ptr<PhoneHost> host;
        // Where the link key lives (blocking; called on a worker).
        std::function<std::shared_ptr<const KeyStore>()> keyStore;
        // The maker's service, https (or http to the loopback address); none: no relay.
        std::function<std::optional<std::string>()> serviceBase;
        // One HTTP exchange; `done` on the main thread.
        std::function<void(Http::Exchange, std::function<void(Http::Response)>)> http;
        std::shared_ptr<PhoneMessages> messages;
        Defaults* defaults = nullptr;
        // The computer's name for the pairing link (blocking; called on a worker).
        std::function<std::string()> computerName;
        // The messages typed on the phone; the data folder's when none.
        PhoneOutbox* outbox = nullptr;
        // Now in milliseconds since 1970 (the to-dos' "at"); the system clock when none.
        std::function<double()> nowMillis;
        // Where the link keeps what must outlive a run: the nonces of the frames it took and the
        // relay's cursor, so that no frame is acted on twice across a restart. None: memory only.
        std::optional<std::string> stateFolder;
    };

    // The application's one link, made on first use. Its messages, its service base and the
    // pings' read the context the application hands over (useContext), held weakly: before it
    // is handed over, or once it is gone, the phone is sent nothing of the tabs and no service
    // base is known.
    static PhoneLink& shared();
    static void useContext(std::weak_ptr<PhoneContext> context);
    // The context handed over; null when none.
    static std::shared_ptr<PhoneContext> context();
    explicit PhoneLink(Parts parts);
    ~PhoneLink();
    PhoneLink(const PhoneLink&) = delete;
    PhoneLink& operator=(const PhoneLink&) = delete;

    // ----- Switching on and off ---------------------------------------------------------------
    // Switches the link on: "phoneLinkOn", the key, the listener and its mDNS record, the watches,
    // the timers and the relay. A listener that cannot be made leaves the rest running.
    void start();
    // Cuts every phone off: the link goes off and the key is removed, so the next start makes a
    // new one.
    void unpair();
    bool on() const { return on_; }
    // On, with the key read and the watches and timers set up.
    bool running() const { return running_; }

    // ----- The key ----------------------------------------------------------------------------
    // Reads the key on a worker unless it is read already; `done` on the main thread.
    void loadKey(std::function<void(LinkKey::State)> done);
    LinkKey::State keyState() const;
    // The pairing link (the key and host id made when missing); none when the keyring cannot be
    // reached. `done` on the main thread.
    void pairingURL(std::function<void(std::optional<std::string>)> done);
    std::string hostId();

    // ----- Frames -----------------------------------------------------------------------------
    std::optional<std::string> sealFrame(const JSONValue& message);
    // The frame of a message given as its JSON text (an object's).
    std::optional<std::string> sealJson(const std::string& json);
    std::optional<JSONValue> openFrame(const std::string& frame);
    // Opens a frame of a client and hands it to handle(); false when it was rejected.
    bool receive(const std::string& frame, const std::shared_ptr<Client>& client);

    // ----- Phones -----------------------------------------------------------------------------
    const std::vector<std::shared_ptr<Client>>& clients() const { return clients_; }
    PhoneRelay* relay() const { return relay_.get(); }
    // Ready local phones, plus the relay's phone when it is ready.
    int connectedCount() const;
    int port() const { return port_; }
    // Sends the sessions, to-dos and the open session's bar to every ready phone, each only when
    // it changed.
    void pushAll();
    // The session's chat as a phone is sent it: with the outbox's marks, its newest 200.
    JSONValue::Array chatOf(const std::string& session);
    // The 1 s tick and the 15 s tick.
    void tick();
    void notifyTodos();

    // ----- Pushes, badge and live card (the maker's service) ------------------------------------
    // Posts one to-do's push, sealed, with the badge.
    void sendTodo(const JSONValue& todo, const std::string& id);
    // Posts one clear of at most 50 ids with the badge; how many ids it carried.
    size_t clearOnPhone(const std::vector<std::string>& ids);
    // Claude's waiting asks, for the app icon.
    int badge();
    // Brings the live card up to date.
    void syncCard();
    // Posts one live-card event ("show" with a to-do, else "clear" or "end").
    void card(const std::optional<JSONValue>& todo, int more, const std::string& event, bool fresh);
    // Pushed ids that may still sit on the phone, and what the card shows.
    const std::set<std::string>& onPhone() const { return onPhone_; }
    const std::set<std::string>& notified() const { return notified_; }
    const std::optional<std::string>& cardShown() const { return cardShown_; }

    // The delivery a push carries: the to-do's own, or run with unlock; a copy text of more than
    // 1,500 characters is left out.
    static JSONValue pushDelivery(const JSONValue& todo);
    // Claude's waiting asks among to-dos: "from" "claude", "state" "waiting" (or none), and not
    // the update to-do.
    static int badgeCount(const JSONValue::Array& todos);
    // The fields the phone shows for the bar's question: its takeover, or the held one; none when
    // there is neither, it has no items, or its first item is for the computer only.
    // The context answers what the delivery of the first item asks (a file copy, the privacy rule).
    static std::optional<JSONValue::Object> askFields(const BarModel& bar, const std::optional<std::string>& session,
                                                      PhoneContext& context);

    static constexpr size_t maxNotified = 500, maxClear = 50;
    static constexpr double cardEndSeconds = 3600;
    static constexpr double lateTodoMillis = 60000;

    // What the phone asks.
    void handle(const JSONValue& message, const std::shared_ptr<Client>& client);

    // ----- Texts typed on the phone -----------------------------------------------------------
    // The session's chat messages as the phone sees them (records with `role` and `text`), read
    // from its transcript (none when it has none yet).
    std::vector<JSONValue> chatMessages(const std::string& sessionId, const std::optional<std::string>& transcript);
    // The same words (runs of white space compared as one blank) were typed on the phone within
    // the last 60 seconds (MainQueue::now()); older entries are dropped on the way.
    bool sentFromPhone(const std::string& prompt);
    // Notes a message the phone typed into a session.
    void typedOnPhone(const std::string& text);

    // A local connection must say a sealed hello within this many seconds, or it is closed; of
    // the connections that have not said it yet, only this many are kept (the oldest goes).
    // Phones that said hello are never limited.
    static constexpr double helloSeconds = 5;
    static constexpr size_t maxWaiting = 64;

private:
    void startRunning();
    void accept(std::shared_ptr<PhoneConnection> connection);
    void drop(const std::shared_ptr<Client>& client);
    void keyJob(std::function<void()> work, std::function<void()> then);
    void nextKeyJob();
    Defaults& defaults();
    PhoneOutbox& outbox();
    // Now in milliseconds since 1970.
    double nowMillis() const;
    void handleSend(const JSONValue& message, const std::string& session, const std::shared_ptr<Client>& client);
    void post(const std::string& path, const JSONValue& body, std::function<void(Http::Response)> done = {});
    std::optional<std::string> sealedPayload(const JSONValue& payload);
    std::vector<std::shared_ptr<Client>> liveClients() const;
    void bindOutbox();

    Parts parts_;
    bool on_ = false;
    bool running_ = false;
    bool listening_ = false;
    int port_ = 0;
    std::vector<std::shared_ptr<Client>> clients_;
    std::vector<sigc::connection> watches_;
    Timer chatTimer_, todoTimer_;
    std::shared_ptr<PhoneRelay> relay_;
    std::shared_ptr<LinkKey> key_;
    // The nonces of the frames this side sealed (a frame of ours sent back is refused), and of
    // the frames taken from phones, kept in the state folder.
    ReplayGuard sent_, received_;
    bool receivedLoaded_ = false;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> keyJobs_;
    bool keyBusy_ = false;
    std::vector<std::pair<std::string, double>> typed_;  // the words, blanks folded; when typed
    std::set<std::string> notified_, onPhone_;
    std::optional<std::string> cardShown_, cardTodo_;
    std::optional<double> clearedAt_;
    // A chat as one phone is sent it: its newest messages within the limits, and their keys.
    struct SentChat {
        JSONValue::Array messages;
        std::shared_ptr<const std::vector<std::string>> keys;
    };
    std::shared_ptr<const SentChat> chatToSend(const std::string& session, int limit);
    // A session's chat as read: the newest messages of a shared list, no more than the window.
    struct ChatRead {
        PhoneMessages::Chat list;
        std::size_t from = 0;
        std::size_t size() const { return list ? list->size() - from : 0; }
        const JSONValue& operator[](std::size_t i) const { return (*list)[from + i]; }
        // The same messages in the same order: the same shared list, or equal messages.
        bool same(const ChatRead& other) const;
        // The newest `n` messages (all when fewer), as a list of their own.
        JSONValue::Array newest(std::size_t n) const;
    };
    // The session's chat read afresh (its outbox entries bound, the newest messages kept), and
    // as read once in the link's second.
    ChatRead readChat(const std::string& session);
    const ChatRead& roundChat(const std::string& session);
    void forgetUnusedChats();
    // During the link's second, each session's chat as first read in it, and as cut for a
    // phone's limit: its phones share one read.
    std::optional<std::map<std::string, ChatRead>> roundChats_;
    std::map<std::pair<std::string, int>, std::shared_ptr<const SentChat>> roundSends_;
    // During the link's second, the chat message for phones that hold the same keys and are
    // sent the same cut chat: written out and sealed once for all of them, each phone sent the
    // same frame. The keys are held so that no other list takes their place in the second.
    struct RoundPush {
        std::shared_ptr<const std::vector<std::string>> had;
        JSONValue message;
        std::string json;
        std::optional<std::optional<std::string>> frame;  // once sealed: the frame, or none
    };
    std::map<std::pair<const void*, const void*>, RoundPush> roundPushes_;
    // From one second to the next, each chat as last cut for a limit and the messages it was
    // cut from: the same messages again are not cut, measured or counted again. An entry no
    // phone asked for in a second is dropped at its end.
    struct MadeChat {
        ChatRead from;
        std::shared_ptr<const SentChat> sent;
        bool used = true;
    };
    std::map<std::pair<std::string, int>, MadeChat> made_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
