#pragma once
// The phone link's transport: the link key, the host id, sealed frames, the pairing link and the
// relay mailbox id. A sealed frame is the base64url text (no padding) of nonce (12 bytes),
// ChaCha20-Poly1305 ciphertext of a JSON object's text, and tag (16 bytes), under the 32-byte
// link key with no additional data.
//
// The key lives in the keyring (service "Tarvish Phone", account "link"), or in the sealed key
// files when no Secret Service runs; it is never written to a log, a trace or an error text.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "guests/KeyStore.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class Defaults;

namespace PhoneFrames {

constexpr size_t keySize = 32;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

// The frame of a message under `key`; none when the key is not 32 bytes or sealing fails.
// `nonce` (optional) receives the frame's nonce.
std::optional<std::string> seal(std::string_view key, const JSONValue& message, std::string* nonce = nullptr);
// The same with the message's JSON text already made (one text sealed for several phones, each
// frame with its own nonce). The text must be a JSON object's.
std::optional<std::string> sealJson(std::string_view key, std::string_view json, std::string* nonce = nullptr);

struct Opened {
    JSONValue message;  // always an object
    std::string nonce;
};
// The message of a frame; none when the text is not base64url, is shorter than nonce and tag,
// does not authenticate under `key`, or is not a JSON object.
std::optional<Opened> open(std::string_view key, std::string_view frame);

// The relay mailbox id: SHA-256 of "tarvish-relay" and the key bytes, as 64 lower-case hex digits.
std::string relayBox(std::string_view key);

// A name for the query of the pairing link: every byte other than A-Z a-z 0-9 - . _ ~ written
// as %XX, so that "&", "=" or "+" in a computer's name cannot end or change the query.
std::string encodeName(std::string_view name);
// "tarvish://pair?host=<host id>&k=<base64url key>&n=<encoded name>" ("Mac" when name is empty).
std::string pairingURL(const std::string& hostId, std::string_view key, const std::string& name);

// The computer's pretty name from systemd-hostnamed, else the host name. Blocking (a short
// D-Bus call): worker threads.
std::string computerName();

// The host id stored under "phoneHostId"; a missing or empty one is replaced by 16 new lower-case
// hex digits and stored.
std::string hostId(Defaults& defaults);

}  // namespace PhoneFrames

// The nonces of the last `capacity` frames seen or sent. A frame whose nonce is here already is
// a replay (or one of our own frames sent back) and is refused like a frame that does not open.
//
// Kept in a file (keepIn), the guard outlives the run: each nonce noted is appended to the file
// before fresh() returns, so a frame captured on the network is refused after a restart too.
// The file is rewritten with the newest `capacity` nonces once it holds twice as many.
class ReplayGuard {
public:
    static constexpr size_t standardCapacity = 65536;
    explicit ReplayGuard(size_t capacity = standardCapacity) : capacity_(capacity) {}
    // Notes the nonce; false when it was noted before.
    bool fresh(const std::string& nonce);
    bool contains(const std::string& nonce) const { return seen_.count(nonce) > 0; }
    // Forgets every nonce, the file's too.
    void clear();
    size_t size() const { return order_.size(); }

    void keepIn(std::string path) { path_ = std::move(path); }
    // The newest `capacity` nonces a guard's file holds, oldest first (blocking; any thread).
    static std::vector<std::string> read(const std::string& path, size_t capacity);
    // Notes nonces read from the file, without writing them again.
    void restore(const std::vector<std::string>& nonces);

private:
    void note(const std::string& nonce);
    void append(const std::string& nonce);

    size_t capacity_;
    std::deque<std::string> order_;
    std::unordered_set<std::string> seen_;
    std::optional<std::string> path_;
    size_t inFile_ = 0;  // nonces the file holds
};

// Where the link key is kept, chosen by asking the Secret Service once: the keyring (with the
// sealed files of runs without one moving into it) when it answers with an unlocked default
// collection; the sealed files when no Secret Service runs or it has no default collection;
// none when it is locked, silent or failing (the key is unavailable, not absent). Blocking.
std::shared_ptr<const KeyStore> linkKeyStore();

// The link key and how it was read. Load it on a worker thread; read it anywhere.
class LinkKey {
public:
    enum class State { unknown, key, unavailable };

    explicit LinkKey(std::shared_ptr<const KeyStore> store) : store_(std::move(store)) {}

    struct Loaded {
        State state = State::unknown;
        bool legacyMoved = false;  // the legacy text was stored: remove it from the defaults
    };
    // Reads the stored key (blocking). `legacy` is a key text an earlier version kept in the
    // defaults: taken over, unchanged, when the store verifiably holds none. Only a verified
    // absence, or a stored text that is not 32 bytes of base64url, makes a new key, and a new key
    // is used only once it is stored. A store that cannot be read makes nothing: unavailable.
    // A key once loaded is kept until forget().
    Loaded load(const std::optional<std::string>& legacy = std::nullopt);
    State state() const;
    // The 32 key bytes when loaded.
    std::optional<std::string> bytes() const;
    // Removes the stored key and the loaded one (unpairing). Blocking.
    void forget();

    static constexpr const char* service = "Tarvish Phone";
    static constexpr const char* account = "link";

private:
    std::shared_ptr<const KeyStore> store_;
    mutable std::mutex lock_;
    State state_ = State::unknown;
    std::string key_;
};

}  // namespace tarvish
