#pragma once
// KeyStore is where the guest providers' API keys live: one key per provider id. KeyRead is
// the answer of every read. Stores never throw to their callers: reads map every problem to
// unreadable(status) or missing, writes to false, erases to nothing. GuestKeys is the front
// that everyone else uses; the key store check uses stores directly. Any thread.
#include <cstdint>
#include <memory>
#include <string>

namespace tarvish {

struct KeyRead {
    enum class Kind { key, unreadable, missing };
    Kind kind = Kind::missing;
    std::string key;      // kind key: the trimmed key, never empty
    int32_t status = 0;   // kind unreadable: why (see the statuses below)

    static KeyRead found(std::string k) { return {Kind::key, std::move(k), 0}; }
    static KeyRead unreadable(int32_t s) { return {Kind::unreadable, {}, s}; }
    static KeyRead none() { return {Kind::missing, {}, 0}; }
    bool isKey() const { return kind == Kind::key; }
    bool operator==(const KeyRead&) const = default;
};

// Statuses of an unreadable key. 0: the store answered without usable text.
namespace KeyStatus {
constexpr int32_t notFound = -25300;       // no item (never returned as unreadable)
constexpr int32_t decodeFailed = -26275;   // every sealed-file problem
constexpr int32_t locked = -30001;         // the keyring or the item is locked (nothing prompts)
constexpr int32_t noService = -30002;      // no Secret Service answers
constexpr int32_t timedOut = -30003;       // the Secret Service gave no answer in time
constexpr int32_t failed = -30004;         // any other error of the Secret Service
}  // namespace KeyStatus

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Where the keys live, in words (the key store check puts it in its sentences).
    virtual std::string name() const = 0;
    virtual KeyRead read(const std::string& provider) const = 0;
    virtual bool write(const std::string& provider, const std::string& key) const = 0;
    // True when nothing of the provider is left in the store (also when nothing was there).
    virtual bool erase(const std::string& provider) const = 0;
};

// A primary store with the sealed files of earlier runs (old): a key still found only in a
// sealed file moves into the primary the first time it is read (the phone link's key).
class MigratingStore : public KeyStore {
public:
    MigratingStore(std::shared_ptr<const KeyStore> primary, std::shared_ptr<const KeyStore> old)
        : primary_(std::move(primary)), old_(std::move(old)) {}
    std::string name() const override { return primary_->name(); }
    KeyRead read(const std::string& provider) const override;
    bool write(const std::string& provider, const std::string& key) const override;
    bool erase(const std::string& provider) const override;

private:
    std::shared_ptr<const KeyStore> primary_;
    std::shared_ptr<const KeyStore> old_;
};

class FileKeyStore;

// The guests' keys: the keyring (primary), with sealed files for what it could not take when it
// was written (a locked keyring). The newest saved key always wins:
// - write: into the keyring; when it refuses, into a sealed file. A key the keyring took removes
//   the provider's sealed file, so a sealed file is always newer than the keyring's item.
// - read: a sealed key first, moved into the keyring as soon as it takes it; else the keyring's
//   answer (a locked keyring's item is unreadable with KeyStatus::locked).
// - erase: both; when the keyring keeps its item (locked), a sealed empty key marks the removal,
//   and a later read removes the keyring's item once it can.
class KeyringWithFiles : public KeyStore {
public:
    KeyringWithFiles(std::shared_ptr<const KeyStore> keyring, std::shared_ptr<const FileKeyStore> files)
        : keyring_(std::move(keyring)), files_(std::move(files)) {}
    // "keyring, else sealed file in <folder>".
    std::string name() const override;
    KeyRead read(const std::string& provider) const override;
    bool write(const std::string& provider, const std::string& key) const override;
    bool erase(const std::string& provider) const override;

private:
    std::shared_ptr<const KeyStore> keyring_;
    std::shared_ptr<const FileKeyStore> files_;
};

// Text without leading and trailing white space and line breaks.
std::string trimKey(const std::string& text);

}  // namespace tarvish
