#pragma once
// PhonePings holds two small services of the phone link. A ping is a short notice (title and
// body) posted to the maker's service with the notify key, for the phone to show; it needs no
// link key. qr() turns a text into the modules of a QR code, for the pairing window to draw.
// Main thread, apart from NotifyKey's blocking calls.
//
// The notify key is a secret: it lives in the keyring beside the link key (service "Tarvish
// Phone", account "notify"), or in the sealed key files when no Secret Service runs, and never
// in the settings, a log, a trace or an error text. A copy that an earlier version kept in the
// settings under "phoneKey" is moved into the keyring and removed from the settings.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "guests/KeyStore.hpp"
#include "platform/Http.hpp"

namespace tarvish {

class Defaults;

namespace PhonePings {

// The notify key and whether one is stored. Only a stored key (any text) links the pings; a
// stored text that is not 64 characters is replaced by a new key when a ping is sent.
class NotifyKey {
public:
    enum class State { unknown, absent, key, unavailable };

    // `store` is asked for the key store on the first load (blocking); `defaults` may hold the
    // clear copy of an earlier version.
    NotifyKey(std::function<std::shared_ptr<const KeyStore>()> store, Defaults& defaults)
        : storeOf_(std::move(store)), defaults_(defaults) {}

    // Reads the store (blocking) and moves a clear copy from the settings into it: the copy is
    // removed from the settings once the store holds a key, and kept while the store cannot be
    // read or written. A store that cannot be read is unavailable, not absent. Every load reads
    // the store again.
    State load();
    State state() const { return state_.load(); }
    // The key to send (blocking): a stored key of 64 characters as it is; any other stored text,
    // or none, is replaced by 64 new lower-case hex digits, used only once the store holds them.
    // None when the store cannot be read or written.
    std::optional<std::string> sendable();

    static constexpr const char* account = "notify";
    static constexpr const char* clearName = "phoneKey";

private:
    State loadLocked();

    std::function<std::shared_ptr<const KeyStore>()> storeOf_;
    Defaults& defaults_;
    std::mutex work_;  // one load or sendable at a time
    std::shared_ptr<const KeyStore> store_;
    bool haveStore_ = false;
    std::string key_;  // under work_
    std::atomic<State> state_{State::unknown};
};

// The application's notify key (the link key's store, the shared settings).
NotifyKey& notifyKey();
// Loads the application's notify key on a worker; `done` (optional) runs on the main thread.
void loadKey(std::function<void(NotifyKey::State)> done = {});

// A notify key is stored: the user linked a phone. Before the key was read, or while the keyring
// cannot be reached, this is false and a read is started.
bool linked();

struct Parts {
    std::function<std::optional<std::string>()> base;  // the maker's service
    std::function<void(Http::Exchange, std::function<void(Http::Response)>)> http;
    Defaults* defaults = nullptr;
    NotifyKey* key = nullptr;  // none: the application's
};
// The link's service and HTTP, the shared defaults.
Parts standardParts();

// Posts the ping; `done` hears, on the main thread, whether the service reached a phone. With
// no service address nothing is sent and `done` is never called. The key is read on a worker;
// when the store cannot give one nothing is sent and `done` hears false.
void send(const std::string& title, const std::string& body, std::function<void(bool sent)> done = {});
void send(const std::string& title, const std::string& body, std::function<void(bool sent)> done, const Parts& parts);

inline constexpr size_t maxTitle = 80, maxBody = 160;  // characters

// A QR code: `modules` × `modules` cells, row by row, 1 for dark.
struct QRCode {
    int modules = 0;
    std::vector<uint8_t> dark;
    bool at(int x, int y) const { return dark[static_cast<size_t>(y) * modules + x] != 0; }
    // The picture is drawn at this many units a module.
    static constexpr int scale = 10;
    int size() const { return modules * scale; }
};
// The text's UTF-8 bytes at error correction level M; none when the text does not fit, or when
// no code can be made at all (canMakeQR).
std::optional<QRCode> qr(const std::string& text);
// Whether codes can be made: the QR code library is opened on first use, and may be missing.
bool canMakeQR();

}  // namespace PhonePings
}  // namespace tarvish
