#include "guests/FileKeyStore.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/Text.hpp"

namespace tarvish {
namespace {

constexpr const char* sealName = ".seal";
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

}  // namespace

std::optional<std::string> FileKeyStore::file(const std::string& provider) const {
    std::string name;
    const char* p = provider.c_str();
    const char* end = p + provider.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;  // a byte that is no character is dropped like any other
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (g_unichar_isalnum(c) || c == '-' || c == '_') name.append(p, next);
        p = next;
    }
    if (name.empty()) return std::nullopt;
    return dir_ + "/" + name;
}

bool FileKeyStore::ensureDir() const {
    if (g_mkdir_with_parents(dir_.c_str(), folderMode) != 0) return false;
    // A folder made earlier with a wider mode is tightened too.
    return ::chmod(dir_.c_str(), folderMode) == 0;
}

bool FileKeyStore::writePrivate(const std::string& bytes, const std::string& path) const {
    if (!ensureDir()) return false;
    return AtomicFile::write(path, bytes, fileMode).ok();
}

std::optional<std::string> FileKeyStore::sealKey(bool create) const {
    std::string path = dir_ + "/" + sealName;
    auto stored = AtomicFile::read(path);
    if (stored.state == AtomicFile::ReadState::ok && stored.bytes.size() == Crypto::aesKeySize) return stored.bytes;
    if (!create) return std::nullopt;
    auto fresh = Crypto::randomBytes(Crypto::aesKeySize);
    if (!fresh || !writePrivate(*fresh, path)) return std::nullopt;
    return fresh;
}

KeyRead FileKeyStore::read(const std::string& provider) const {
    auto path = file(provider);
    if (!path) return KeyRead::none();
    auto sealed = AtomicFile::read(*path);
    if (sealed.state != AtomicFile::ReadState::ok) return KeyRead::none();
    auto seal = sealKey(false);
    if (!seal) return KeyRead::unreadable(KeyStatus::decodeFailed);
    auto plain = Crypto::gcmOpen(*seal, sealed.bytes, provider);
    if (!plain || !Text::isValidUtf8(*plain)) return KeyRead::unreadable(KeyStatus::decodeFailed);
    std::string key = trimKey(*plain);
    if (key.empty()) return KeyRead::none();
    return KeyRead::found(std::move(key));
}

bool FileKeyStore::write(const std::string& provider, const std::string& key) const {
    auto path = file(provider);
    if (!path) return false;
    auto seal = sealKey(true);
    if (!seal) return false;
    auto sealed = Crypto::gcmSeal(*seal, key, provider);
    if (!sealed) return false;
    return writePrivate(*sealed, *path);
}

bool FileKeyStore::erase(const std::string& provider) const {
    auto path = file(provider);
    return !path || ::unlink(path->c_str()) == 0 || errno == ENOENT;
}

bool FileKeyStore::holds(const std::string& provider) const {
    auto path = file(provider);
    struct stat st {};
    return path && ::lstat(path->c_str(), &st) == 0;
}

}  // namespace tarvish
