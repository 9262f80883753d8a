#include "phone/PhonePings.hpp"

#include <qrencode.h>

#include "phone/PhoneFrames.hpp"
#include "phone/PhoneText.hpp"
#include "platform/Background.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/LateLibrary.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"

namespace tarvish::PhonePings {

namespace {

constexpr const char* pairedName = "phonePaired";
constexpr double timeout = 60;

}  // namespace

NotifyKey::State NotifyKey::load() {
    std::lock_guard guard(work_);
    return loadLocked();
}

NotifyKey::State NotifyKey::loadLocked() {
    if (!haveStore_) {
        store_ = storeOf_ ? storeOf_() : nullptr;
        haveStore_ = store_ != nullptr;
    }
    auto clear = defaults_.get(clearName);
    std::optional<std::string> clearText = clear ? clear->string() : std::nullopt;
    KeyRead read = store_ ? store_->read(account) : KeyRead::unreadable(KeyStatus::noService);
    State found = State::unavailable;
    if (read.isKey()) {
        key_ = std::move(read.key);
        found = State::key;
    } else if (read.kind == KeyRead::Kind::missing) {
        found = State::absent;
        if (clearText && !trimKey(*clearText).empty()) {
            if (store_->write(account, trimKey(*clearText))) {
                key_ = trimKey(*clearText);
                found = State::key;
            } else {
                found = State::unavailable;
            }
        }
    }
    // The store holds a key now: a clear copy in the settings has no more use.
    if (found == State::key && clear) defaults_.remove(clearName);
    state_ = found;
    return found;
}

std::optional<std::string> NotifyKey::sendable() {
    std::lock_guard guard(work_);
    State state = state_ == State::key ? State::key : loadLocked();
    if (state == State::unavailable || !store_) return std::nullopt;
    if (state == State::key && key_.size() == 64) return key_;
    auto bytes = Crypto::randomBytes(32);
    if (!bytes) return std::nullopt;
    std::string made = Crypto::hex(*bytes);
    if (!store_->write(account, made)) return std::nullopt;
    key_ = made;
    state_ = State::key;
    return made;
}

NotifyKey& notifyKey() {
    static NotifyKey* key = new NotifyKey([] { return linkKeyStore(); }, Defaults::shared());
    return *key;
}

void loadKey(std::function<void(NotifyKey::State)> done) {
    Background::run([done = std::move(done)] {
        NotifyKey::State state = notifyKey().load();
        MainQueue::post([state, done] {
            if (state == NotifyKey::State::unavailable) trace("phone: the keyring cannot be reached; no notify key");
            if (done) done(state);
        });
    });
}

bool linked() {
    auto state = notifyKey().state();
    // Not read yet, or the keyring could not be reached last time: read it for the next ask.
    if (state == NotifyKey::State::unknown || state == NotifyKey::State::unavailable) loadKey();
    return state == NotifyKey::State::key;
}

void send(const std::string& title, const std::string& body, std::function<void(bool)> done) {
    send(title, body, std::move(done), standardParts());
}

void send(const std::string& title, const std::string& body, std::function<void(bool)> done, const Parts& parts) {
    auto base = parts.base ? parts.base() : std::nullopt;
    if (!base || !Http::isAllowedUrl(*base) || !parts.http) return;
    while (!base->empty() && base->back() == '/') base->pop_back();
    Defaults& defaults = parts.defaults ? *parts.defaults : Defaults::shared();
    NotifyKey& notify = parts.key ? *parts.key : notifyKey();
    auto http = parts.http;
    Background::run([&defaults, &notify, http, url = *base + "/api/phone/notify", title = PhoneText::prefix(title, maxTitle),
                     body = PhoneText::prefix(body, maxBody), done = std::move(done)]() mutable {
        auto key = notify.sendable();
        MainQueue::post([&defaults, http, url = std::move(url), title = std::move(title), body = std::move(body),
                         key = std::move(key), done = std::move(done)]() mutable {
            if (!key) {
                if (done) done(false);
                return;
            }
            Http::Exchange exchange;
            exchange.url = url;
            exchange.method = "POST";
            exchange.headers = {{"content-type", "application/json"}};
            exchange.timeoutSeconds = timeout;
            exchange.body = JSONValue::object({{"key", JSONValue(*key)}, {"title", JSONValue(title)}, {"body", JSONValue(body)}})
                                .json();
            http(std::move(exchange), [&defaults, done = std::move(done)](Http::Response answer) {
                double sent = 0;
                if (auto parsed = JSONValue::parse(answer.body); parsed && parsed->isObject())
                    sent = parsed->numberAt("sent").value_or(0);
                if (answer.status == 0) sent = 0;
                if (sent > 0) defaults.set(pairedName, JSONValue(true));
                if (done) done(sent > 0);
            });
        });
    });
}

namespace {

// libqrencode is opened when the first code is drawn, not at every start.
struct QRCalls {
    decltype(&QRcode_encodeData) encode = nullptr;
    decltype(&QRcode_free) free = nullptr;
};

const QRCalls* qrCalls() {
    static const QRCalls* loaded = []() -> const QRCalls* {
        static QRCalls c;
        LateLibrary lib(TARVISH_QRENCODE_LIBRARY, "phone link QR code");
        lib.get("QRcode_encodeData", c.encode).get("QRcode_free", c.free);
        return lib.complete() ? &c : nullptr;
    }();
    return loaded;
}

}  // namespace

bool canMakeQR() { return qrCalls() != nullptr; }

std::optional<QRCode> qr(const std::string& text) {
    const QRCalls* calls = qrCalls();
    if (!calls) return std::nullopt;
    QRcode* code = calls->encode(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                 QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    QRCode out;
    out.modules = code->width;
    out.dark.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = code->data[i] & 1;
    calls->free(code);
    return out;
}

}  // namespace tarvish::PhonePings
