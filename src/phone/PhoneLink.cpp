#include "phone/PhoneLink.hpp"

#include <unistd.h>

#include <algorithm>

#include <glib.h>

#include "transcript/PhoneChatCache.hpp"
#include "phone/PhoneOutbox.hpp"
#include "phone/PhoneRelay.hpp"
#include "phone/PhoneText.hpp"
#include "phone/PhoneViews.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

constexpr double phoneWindowSeconds = 60;
constexpr const char* linkOnKey = "phoneLinkOn";
constexpr const char* legacyKey = "phoneLinkKey";
constexpr const char* seenFile = "frames-seen";
constexpr const char* cursorFile = "relay-cursor.json";

}  // namespace

// ----- Client ------------------------------------------------------------------------------------

PhoneLink::Client::Client(PhoneLink& owner) : link(owner), seen(MainQueue::now()) {}

bool PhoneLink::Client::send(const JSONValue& message) { return message.isObject() && send(message, message.json()); }

bool PhoneLink::Client::send(const JSONValue& message, const std::string& json) {
    return sendSealed(message, link.sealJson(json));
}

bool PhoneLink::Client::sendSealed(const JSONValue& message, const std::optional<std::string>& frame) {
    if (!frame || !sendFrame) return false;
    if (frameLimit > 0 && frame->size() > frameLimit) {
        const std::string kind = message.stringOr("t");
        trace("phone: a \"" + kind + "\" message too long for the relay was not sent");
        if (kind == "file" && !message["error"]) send(PhoneViews::tooBig(message));
        return false;
    }
    sendFrame(*frame);
    return true;
}

void PhoneLink::Client::sendIfChanged(const JSONValue& message, const std::string& slot, bool force) {
    sendIfChanged(message, message.json(), slot, force);
}

void PhoneLink::Client::sendIfChanged(const JSONValue& message, const std::string& print, const std::string& slot, bool force) {
    if (print == "null") return;
    if (!force) {
        auto it = last.find(slot);
        if (it != last.end() && it->second == print) return;
    }
    last[slot] = print;
    send(message);
}

void PhoneLink::Client::forget() {
    sentChat.reset();
    last.clear();
}

// ----- The service -------------------------------------------------------------------------------

PhoneLink::PhoneLink(Parts parts) : parts_(std::move(parts)) {
    if (parts_.stateFolder) received_.keepIn(*parts_.stateFolder + "/" + seenFile);
}

PhoneLink::~PhoneLink() {
    *alive_ = false;
    for (auto& c : watches_) c.disconnect();
    if (relay_) relay_->stop();
    if (parts_.host) parts_.host->stop();
}

Defaults& PhoneLink::defaults() { return parts_.defaults ? *parts_.defaults : Defaults::shared(); }

PhoneOutbox& PhoneLink::outbox() { return parts_.outbox ? *parts_.outbox : PhoneOutbox::shared(); }

void PhoneLink::start() {
    defaults().set(linkOnKey, JSONValue(true));
    // On with a listener: nothing to do. On after the listener failed: try a new one.
    if (on_ && listening_) return;
    on_ = true;
    // The frames taken in earlier runs are known before the first frame can be opened: key work
    // runs in order, and frames open only once the key is read.
    if (!receivedLoaded_ && parts_.stateFolder) {
        receivedLoaded_ = true;
        auto nonces = std::make_shared<std::vector<std::string>>();
        keyJob([nonces, path = *parts_.stateFolder + "/" + seenFile] { *nonces = ReplayGuard::read(path, ReplayGuard::standardCapacity); },
               [this, nonces] { received_.restore(*nonces); });
    }
    loadKey([this](LinkKey::State) { startRunning(); });
}

void PhoneLink::startRunning() {
    if (!on_) return;
    if (!listening_ && parts_.host) {
        port_ = parts_.host->listen([this](std::shared_ptr<PhoneConnection> c) { accept(std::move(c)); });
        if (port_ > 0) {
            listening_ = true;
            trace("phone: listening on port " + std::to_string(port_));
            parts_.host->advertise(hostId(), port_);
        } else {
            trace("phone: no local listener; the relay still carries phones");
        }
    }
    // The watches and timers run whether or not the listener came up: the relay's phone needs them.
    if (watches_.empty() && parts_.messages) {
        auto alive = alive_;
        auto changed = [this, alive] {
            MainQueue::post([this, alive] {
                if (!*alive || !on_) return;
                syncCard();
                pushAll();
            });
        };
        watches_ = parts_.messages->watch(changed);
        changed();
    }
    chatTimer_ = MainQueue::every(1.0, [this] { tick(); });
    todoTimer_ = MainQueue::every(15.0, [this] { notifyTodos(); });
    if (!relay_) {
        auto key = key_ ? key_->bytes() : std::nullopt;
        auto base = parts_.serviceBase ? parts_.serviceBase() : std::nullopt;
        if (key && base && Http::isAllowedUrl(*base) && parts_.http) {
            relay_ = PhoneRelay::make(*this, PhoneFrames::relayBox(*key), *base, parts_.http);
            if (parts_.stateFolder) relay_->keepCursorIn(*parts_.stateFolder + "/" + cursorFile);
            relay_->start();
        }
    }
    running_ = true;
}

void PhoneLink::unpair() {
    defaults().set(linkOnKey, JSONValue(false));
    on_ = false;
    running_ = false;
    auto local = std::move(clients_);
    clients_.clear();
    for (auto& client : local)
        if (client->close) client->close();
    if (relay_) {
        relay_->stop();
        relay_.reset();
    }
    // A new key comes: what was taken under the old one need not be remembered.
    if (parts_.stateFolder) ::unlink((*parts_.stateFolder + "/" + cursorFile).c_str());
    if (parts_.host) parts_.host->stop();
    listening_ = false;
    port_ = 0;
    chatTimer_.cancel();
    todoTimer_.cancel();
    for (auto& c : watches_) c.disconnect();
    watches_.clear();
    sent_.clear();
    received_.clear();
    notified_.clear();
    // The key goes last, on the key worker, so a start that follows reads a new one.
    keyJob(
        [key = key_] {
            if (key) key->forget();
        },
        [] {});
}

// ----- The key -----------------------------------------------------------------------------------

// Key work runs on a worker one job at a time, in the order asked, so a removal and the read
// that follows it never cross.
void PhoneLink::keyJob(std::function<void()> work, std::function<void()> then) {
    keyJobs_.emplace_back(std::move(work), std::move(then));
    if (!keyBusy_) nextKeyJob();
}

void PhoneLink::nextKeyJob() {
    if (keyJobs_.empty()) {
        keyBusy_ = false;
        return;
    }
    keyBusy_ = true;
    auto job = std::move(keyJobs_.front());
    keyJobs_.pop_front();
    auto alive = alive_;
    Background::run([this, alive, work = std::move(job.first), then = std::move(job.second)] {
        work();
        MainQueue::post([this, alive, then] {
            if (!*alive) return;
            then();
            nextKeyJob();
        });
    });
}

void PhoneLink::loadKey(std::function<void(LinkKey::State)> done) {
    auto legacy = defaults().get(legacyKey);
    std::optional<std::string> legacyText = legacy ? legacy->string() : std::nullopt;
    auto result = std::make_shared<LinkKey::Loaded>();
    auto holder = std::make_shared<std::shared_ptr<LinkKey>>(key_);
    auto storeOf = parts_.keyStore;
    keyJob(
        [holder, storeOf, legacyText, result] {
            if (!*holder) *holder = std::make_shared<LinkKey>(storeOf ? storeOf() : nullptr);
            *result = (*holder)->load(legacyText);
        },
        [this, holder, result, done = std::move(done)] {
            key_ = *holder;
            if (result->legacyMoved) defaults().remove(legacyKey);
            if (result->state == LinkKey::State::unavailable) trace("phone: the keyring cannot be reached; no link key");
            if (done) done(result->state);
        });
}

LinkKey::State PhoneLink::keyState() const { return key_ ? key_->state() : LinkKey::State::unknown; }

std::string PhoneLink::hostId() { return PhoneFrames::hostId(defaults()); }

void PhoneLink::pairingURL(std::function<void(std::optional<std::string>)> done) {
    loadKey([this, done = std::move(done)](LinkKey::State state) {
        auto key = key_ ? key_->bytes() : std::nullopt;
        if (state != LinkKey::State::key || !key) {
            done(std::nullopt);
            return;
        }
        const std::string host = hostId();
        auto alive = alive_;
        auto nameOf = parts_.computerName;
        Background::run([alive, host, key = *key, nameOf, done] {
            std::string url = PhoneFrames::pairingURL(host, key, nameOf ? nameOf() : std::string());
            MainQueue::post([alive, url = std::move(url), done] {
                if (*alive) done(url);
            });
        });
    });
}

// ----- Frames ------------------------------------------------------------------------------------

std::optional<std::string> PhoneLink::sealFrame(const JSONValue& message) {
    if (!message.isObject()) return std::nullopt;
    return sealJson(message.json());
}

std::optional<std::string> PhoneLink::sealJson(const std::string& json) {
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!key) return std::nullopt;
    std::string nonce;
    auto frame = PhoneFrames::sealJson(*key, json, &nonce);
    // Our own nonces are remembered too: a frame of ours sent back is refused.
    if (frame) sent_.fresh(nonce);
    return frame;
}

std::optional<JSONValue> PhoneLink::openFrame(const std::string& frame) {
    auto key = key_ ? key_->bytes() : std::nullopt;
    if (!key) return std::nullopt;
    auto opened = PhoneFrames::open(*key, frame);
    if (!opened || sent_.contains(opened->nonce) || !received_.fresh(opened->nonce)) return std::nullopt;
    return std::move(opened->message);
}

bool PhoneLink::receive(const std::string& frame, const std::shared_ptr<Client>& client) {
    auto message = openFrame(frame);
    if (!message) return false;
    client->seen = MainQueue::now();
    handle(*message, client);
    return true;
}

// ----- Local connections -------------------------------------------------------------------------

void PhoneLink::accept(std::shared_ptr<PhoneConnection> connection) {
    // Anyone on the network can connect; only a phone holding the key can say hello. Those that
    // have not said it are few and short-lived, so they cannot crowd the phones out.
    size_t waiting = 0;
    std::shared_ptr<Client> oldestWaiting;
    for (const auto& c : clients_)
        if (!c->ready) {
            if (!oldestWaiting) oldestWaiting = c;
            ++waiting;
        }
    if (waiting >= maxWaiting && oldestWaiting) drop(oldestWaiting);
    auto client = std::make_shared<Client>(*this);
    std::weak_ptr<PhoneConnection> weakConnection = connection;
    std::weak_ptr<Client> weakClient = client;
    client->sendFrame = [weakConnection](const std::string& frame) {
        if (auto c = weakConnection.lock()) c->send(frame);
    };
    client->close = [weakConnection] {
        if (auto c = weakConnection.lock()) c->close();
    };
    auto alive = alive_;
    connection->onClosed = [this, alive, weakClient] {
        if (!*alive) return;
        if (auto c = weakClient.lock()) std::erase(clients_, c);
    };
    connection->onMessage = [this, alive, weakClient](const std::string& bytes, bool text) {
        if (!*alive) return;
        auto c = weakClient.lock();
        if (!c) return;
        if (!text || !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return;
        if (!receive(bytes, c)) drop(c);
    };
    client->helloDeadline = MainQueue::after(helloSeconds, [this, alive, weakClient] {
        if (!*alive) return;
        if (auto c = weakClient.lock(); c && !c->ready) drop(c);
    });
    clients_.push_back(std::move(client));
}

void PhoneLink::drop(const std::shared_ptr<Client>& client) {
    if (client->close) client->close();
    std::erase(clients_, client);
}

int PhoneLink::connectedCount() const {
    int n = static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return c->ready; }));
    if (relay_ && relay_->client->ready) ++n;
    return n;
}

// ----- Pushes ------------------------------------------------------------------------------------

void PhoneLink::pushAll() {
    if (!parts_.messages) return;
    const auto targets = liveClients();
    if (targets.empty()) return;
    // Each message is made and written out once for every phone that gets it.
    const JSONValue sessions = parts_.messages->sessionsMessage(), todos = parts_.messages->todosMessage();
    const std::string sessionsPrint = sessions.json(), todosPrint = todos.json();
    std::map<std::string, std::pair<JSONValue, std::string>> bars;
    for (const auto& c : targets) {
        c->sendIfChanged(sessions, sessionsPrint, "sessions", false);
        c->sendIfChanged(todos, todosPrint, "todos", false);
        if (!c->open) continue;
        auto bar = bars.find(*c->open);
        if (bar == bars.end()) {
            JSONValue message = parts_.messages->barMessage(*c->open);
            std::string print = message.json();
            bar = bars.emplace(*c->open, std::pair{std::move(message), std::move(print)}).first;
        }
        c->sendIfChanged(bar->second.first, bar->second.second, "bar", false);
    }
}

std::vector<std::shared_ptr<PhoneLink::Client>> PhoneLink::liveClients() const {
    std::vector<std::shared_ptr<Client>> live;
    for (const auto& c : clients_)
        if (c->ready) live.push_back(c);
    if (relay_ && relay_->client->ready) live.push_back(relay_->client);
    return live;
}

// The link's second: the live card, then, while a phone is connected, the changed slots, each
// phone's open chat (only what changed), the outbox's entries tied to the chat lines that carry them, and the entries that failed just now.
void PhoneLink::tick() {
    syncCard();
    if (relay_) relay_->expire();
    auto live = liveClients();
    if (live.empty()) return;
    pushAll();
    roundChats_.emplace();
    for (const auto& c : live)
        if (c->open) c->pushChat(*c->open, false);
    roundChats_.reset();
    roundSends_.clear();
    roundPushes_.clear();
    forgetUnusedChats();
    bindOutbox();
    for (const auto& entry : outbox().failed(PhoneOutbox::clock())) {
        auto message = JSONValue::object({{"t", JSONValue("msg")},
                                          {"session", JSONValue(entry.session)},
                                          {"cid", JSONValue(entry.cid)},
                                          {"state", JSONValue("failed")}});
        for (const auto& c : live) c->send(message);
    }
}

// Reading a session's chat ties its waiting outbox entries to their lines, also when no phone
// shows that chat.
void PhoneLink::bindOutbox() {
    if (!parts_.messages) return;
    auto& box = outbox();
    const auto projects = box.projectsWaiting();
    for (const auto& [session, project] : parts_.messages->tabs()) {
        if (!box.sessionsWaiting().count(session) && !projects.count(project)) continue;
        const auto chat = parts_.messages->chat(session);
        if (!chat || !box.binds(session, project)) continue;
        JSONValue::Array marked = *chat;
        box.bind(marked, session, project, PhoneOutbox::clock());
    }
}

// ----- Texts typed on the phone ------------------------------------------------------------------

std::vector<JSONValue> PhoneLink::chatMessages(const std::string&, const std::optional<std::string>& transcript) {
    if (!transcript) return {};
    return PhoneChatCache::shared().messages(*transcript);
}

bool PhoneLink::sentFromPhone(const std::string& prompt) {
    const double now = MainQueue::now();
    std::erase_if(typed_, [now](const auto& entry) { return now - entry.second > phoneWindowSeconds; });
    const std::string words = PhoneText::norm(prompt);
    return std::any_of(typed_.begin(), typed_.end(), [&](const auto& entry) { return entry.first == words; });
}

void PhoneLink::typedOnPhone(const std::string& text) { typed_.emplace_back(PhoneText::norm(text), MainQueue::now()); }

}  // namespace tarvish
