#include "phone/PhoneFrames.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>

#include "guests/FileKeyStore.hpp"
#include "guests/SecretServiceStore.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/SafeFile.hpp"
#include "platform/SecretStore.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace PhoneFrames {

std::optional<std::string> seal(std::string_view key, const JSONValue& message, std::string* nonce) {
    if (!message.isObject()) return std::nullopt;
    return sealJson(key, message.json(), nonce);
}

std::optional<std::string> sealJson(std::string_view key, std::string_view json, std::string* nonce) {
    if (key.size() != keySize) return std::nullopt;
    auto sealed = Crypto::chachaSeal(key, json);
    if (!sealed) return std::nullopt;
    if (nonce) *nonce = sealed->substr(0, nonceSize);
    return Crypto::base64urlEncode(*sealed);
}

std::optional<Opened> open(std::string_view key, std::string_view frame) {
    if (key.size() != keySize) return std::nullopt;
    auto bytes = Crypto::base64urlDecode(frame);
    if (!bytes || bytes->size() < nonceSize + tagSize) return std::nullopt;
    auto plain = Crypto::chachaOpen(key, *bytes);
    if (!plain) return std::nullopt;
    auto message = JSONValue::parse(*plain);
    if (!message || !message->isObject()) return std::nullopt;
    return Opened{std::move(*message), bytes->substr(0, nonceSize)};
}

std::string relayBox(std::string_view key) { return Crypto::sha256Hex("tarvish-relay" + std::string(key)); }

std::string encodeName(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string pairingURL(const std::string& hostId, std::string_view key, const std::string& name) {
    return "tarvish://pair?host=" + hostId + "&k=" + Crypto::base64urlEncode(key) +
           "&n=" + encodeName(name.empty() ? "Mac" : name);
}

std::string computerName() {
    std::string name;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.hostname1", "/org/freedesktop/hostname1", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.hostname1", "PrettyHostname"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) name = g_variant_get_string(value, nullptr);
            if (value) g_variant_unref(value);
            g_variant_unref(reply);
        }
        g_object_unref(bus);
    }
    if (name.empty()) name = g_get_host_name();
    return name;
}

std::string hostId(Defaults& defaults) {
    std::string id = defaults.getString("phoneHostId");
    if (!id.empty()) return id;
    auto bytes = Crypto::randomBytes(8);
    if (!bytes) return {};
    id = Crypto::hex(*bytes);
    defaults.set("phoneHostId", JSONValue(id));
    return id;
}

}  // namespace PhoneFrames

void ReplayGuard::note(const std::string& nonce) {
    order_.push_back(nonce);
    if (order_.size() > capacity_) {
        seen_.erase(order_.front());
        order_.pop_front();
    }
}

bool ReplayGuard::fresh(const std::string& nonce) {
    if (!seen_.insert(nonce).second) return false;
    note(nonce);
    if (path_) append(nonce);
    return true;
}

// One fixed-size record per nonce. A write that fails is traced and the frame still taken: the
// phone keeps working, the guard only forgets that nonce at the next start.
void ReplayGuard::append(const std::string& nonce) {
    if (nonce.size() != PhoneFrames::nonceSize) return;
    if (inFile_ + 1 > 2 * capacity_) {
        std::string all;
        all.reserve(order_.size() * PhoneFrames::nonceSize);
        for (const auto& n : order_)
            if (n.size() == PhoneFrames::nonceSize) all += n;
        auto written = AtomicFile::write(*path_, all);
        if (!written) trace("phone: the frames seen could not be written (" + written.error().message + ")");
        inFile_ = all.size() / PhoneFrames::nonceSize;
        return;
    }
    g_mkdir_with_parents(std::filesystem::path(*path_).parent_path().c_str(), 0700);
    const int fd = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, nonce.data(), nonce.size()) == static_cast<ssize_t>(nonce.size());
    if (fd >= 0) ::close(fd);
    if (!ok) trace("phone: a frame seen could not be noted on disk");
    else ++inFile_;
}

std::vector<std::string> ReplayGuard::read(const std::string& path, size_t capacity) {
    constexpr size_t record = PhoneFrames::nonceSize;
    auto file = SafeFile::read(path, 2 * capacity * record + record);
    std::vector<std::string> out;
    if (!file.ok()) return out;
    const size_t records = file.bytes.size() / record;
    for (size_t i = records > capacity ? records - capacity : 0; i < records; ++i)
        out.push_back(file.bytes.substr(i * record, record));
    return out;
}

void ReplayGuard::restore(const std::vector<std::string>& nonces) {
    for (const auto& n : nonces)
        if (seen_.insert(n).second) note(n);
    inFile_ = nonces.size();
}

void ReplayGuard::clear() {
    order_.clear();
    seen_.clear();
    inFile_ = 0;
    if (path_) ::unlink(path_->c_str());
}

std::shared_ptr<const KeyStore> linkKeyStore() {
    auto files = std::make_shared<FileKeyStore>(Paths::tarvishDir() + "/phone");
    using State = SecretStore::Sync::State;
    switch (SecretStore::Sync::availability()) {
        case State::ok:
            return std::make_shared<MigratingStore>(std::make_shared<SecretServiceStore>(LinkKey::service), files);
        case State::noService:
        case State::noDefaultCollection: return files;
        default: return nullptr;  // locked, silent or failing: the key may be there, unreadable
    }
}

namespace {

std::optional<std::string> keyBytes(const std::string& text) {
    auto bytes = Crypto::base64urlDecode(text);
    if (!bytes || bytes->size() != PhoneFrames::keySize) return std::nullopt;
    return bytes;
}

}  // namespace

LinkKey::Loaded LinkKey::load(const std::optional<std::string>& legacy) {
    std::lock_guard guard(lock_);
    if (state_ == State::key) return {state_, false};
    Loaded out{State::unavailable, false};
    state_ = State::unavailable;
    if (!store_) return out;
    KeyRead read = store_->read(account);
    if (read.kind == KeyRead::Kind::unreadable) return out;
    if (read.isKey()) {
        if (auto bytes = keyBytes(read.key)) {
            key_ = std::move(*bytes);
            state_ = out.state = State::key;
            return out;
        }
    } else if (legacy) {
        if (auto bytes = keyBytes(*legacy); bytes && store_->write(account, *legacy)) {
            key_ = std::move(*bytes);
            state_ = out.state = State::key;
            out.legacyMoved = true;
            return out;
        }
    }
    // Verified absent, or not a key: a new one, used only once the store holds it.
    auto fresh = Crypto::randomBytes(PhoneFrames::keySize);
    if (!fresh || !store_->write(account, Crypto::base64urlEncode(*fresh))) return out;
    key_ = std::move(*fresh);
    state_ = out.state = State::key;
    return out;
}

LinkKey::State LinkKey::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

std::optional<std::string> LinkKey::bytes() const {
    std::lock_guard guard(lock_);
    if (state_ != State::key) return std::nullopt;
    return key_;
}

void LinkKey::forget() {
    std::lock_guard guard(lock_);
    if (store_) store_->erase(account);
    key_.assign(key_.size(), '\0');
    key_.clear();
    state_ = State::unknown;
}

}  // namespace tarvish
