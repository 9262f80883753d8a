#include "guests/GuestKeys.hpp"

#include <mutex>

#include "platform/Paths.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"
#include "guests/SecretServiceStore.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/ProcessMode.hpp"

namespace tarvish {
namespace GuestKeys {
namespace {

constexpr size_t tailLength = 4;

struct Front {
    std::mutex lock;  // every cache access and every store call through the front
    std::shared_ptr<const KeyStore> store;
    std::map<std::string, KeyRead> cache;  // key and missing answers only
};

Front& front() {
    static Front f;
    return f;
}

// A Secret Service that answers, unlocked or locked, keeps the keys (a locked one for later:
// what is saved meanwhile waits in sealed files, the newest key winning); without one, the
// sealed files alone.
std::shared_ptr<const KeyStore> choose() {
    auto files = std::make_shared<FileKeyStore>(Paths::tarvishDir() + "/keys");
    auto keyring = std::make_shared<SecretServiceStore>();
    using A = SecretServiceStore::Availability;
    auto availability = keyring->availability();
    if (availability == A::available || availability == A::locked) return std::make_shared<KeyringWithFiles>(keyring, files);
    return files;
}

// The store, chosen under the lock on first use.
const KeyStore& storeLocked(Front& f) {
    if (!f.store) f.store = choose();
    return *f.store;
}

void announce(const std::string& provider) {
    MainQueue::post([provider] { changed().emit(provider); });
}

}  // namespace

std::optional<std::map<std::string, bool>> picture;
std::optional<std::map<std::string, std::string>> pictureTail;

sigc::signal<void(std::string)>& changed() {
    static sigc::signal<void(std::string)> signal;
    return signal;
}

std::shared_ptr<const KeyStore> store() {
    auto& f = front();
    std::lock_guard guard(f.lock);
    storeLocked(f);
    return f.store;
}

bool keyringInUse() { return !std::dynamic_pointer_cast<const FileKeyStore>(store()); }

void useStore(std::shared_ptr<const KeyStore> s) {
    auto& f = front();
    std::lock_guard guard(f.lock);
    f.store = std::move(s);
    f.cache.clear();
}

void start() {
    Background::run([] {
        for (const auto& p : Guest::apiProviders()) read(p.id);
    });
}

Status set(const std::string& provider, const std::string& key) {
    std::string trimmed = trimKey(key);
    if (trimmed.empty()) return TarvishError("Paste a key first.");
    auto& f = front();
    {
        std::lock_guard guard(f.lock);
        if (!storeLocked(f).write(provider, trimmed)) {
            f.cache.erase(provider);
            return TarvishError("Couldn't save the key.");
        }
        f.cache[provider] = KeyRead::found(trimmed);
    }
    announce(provider);
    return okStatus();
}

KeyRead read(const std::string& provider) {
    auto& f = front();
    std::lock_guard guard(f.lock);
    if (auto it = f.cache.find(provider); it != f.cache.end()) return it->second;
    KeyRead r = storeLocked(f).read(provider);
    if (r.kind != KeyRead::Kind::unreadable) f.cache[provider] = r;
    return r;
}

bool has(const std::string& provider) {
    if (ProcessMode::picturesOnly() && picture) {
        auto it = picture->find(provider);
        return it != picture->end() && it->second;
    }
    return read(provider).isKey();
}

void remove(const std::string& provider) {
    auto& f = front();
    {
        std::lock_guard guard(f.lock);
        storeLocked(f).erase(provider);
        f.cache[provider] = KeyRead::none();
    }
    GuestModels::forget(provider);
    announce(provider);
}

std::optional<std::string> tail(const std::string& provider) {
    if (ProcessMode::picturesOnly() && pictureTail) {
        auto it = pictureTail->find(provider);
        if (it == pictureTail->end()) return std::nullopt;
        return it->second;
    }
    if (!has(provider)) return std::nullopt;
    KeyRead r = read(provider);
    // Characters, not bytes: a key is text.
    if (!r.isKey()) return std::nullopt;
    const std::string& k = r.key;
    size_t chars = 0;
    size_t at = k.size();
    while (at > 0 && chars < tailLength + 1) {
        --at;
        if ((static_cast<unsigned char>(k[at]) & 0xC0) != 0x80) ++chars;
    }
    if (chars <= tailLength) return std::nullopt;
    // `at` now starts the fifth character from the end; the tail follows it.
    size_t start = at + 1;
    while (start < k.size() && (static_cast<unsigned char>(k[start]) & 0xC0) == 0x80) ++start;
    return k.substr(start);
}

}  // namespace GuestKeys

GuestKeyAsk::Panel GuestKeyAsk::panel;

void GuestKeyAsk::show(const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done) {
    if (panel.show) return panel.show(providers, std::move(done));
    if (done) done(providers);  // no panel: every provider counts as skipped
}

}  // namespace tarvish
