#pragma once
// FileKeyStore keeps each provider's key in a file of its own in one folder (the data folder's
// `keys`), sealed with AES-256-GCM under the 32 random bytes of `.seal` in the same folder, with
// the provider id as additional data. File: nonce (12), ciphertext (n), tag (16).
//
// What the seal protects, and what not: `.seal` shares the folder (0700) with the files (0600),
// so anyone who can read the files can read the seal. It keeps keys out of plain text (a grep,
// a backup listing, a careless `cat`) and ties each file to its provider; the file modes are the
// protection. No key is built into the program. Used when no Secret Service is available, and
// as the old store that keys move out of when one is. Any thread (GuestKeys serialises calls).
#include <optional>
#include <string>

#include "guests/KeyStore.hpp"

namespace tarvish {

class FileKeyStore : public KeyStore {
public:
    explicit FileKeyStore(std::string dir) : dir_(std::move(dir)) {}
    std::string name() const override { return "sealed file in " + dir_; }
    KeyRead read(const std::string& provider) const override;
    bool write(const std::string& provider, const std::string& key) const override;
    bool erase(const std::string& provider) const override;

    const std::string& dir() const { return dir_; }
    // Whether the provider has a file here (sealed, readable or not, empty or not).
    bool holds(const std::string& provider) const;
    // The provider's file: its id with every character dropped that is not a letter, a number,
    // "-" or "_"; none when nothing is left.
    std::optional<std::string> file(const std::string& provider) const;

private:
    bool ensureDir() const;
    bool writePrivate(const std::string& bytes, const std::string& path) const;
    std::optional<std::string> sealKey(bool create) const;

    std::string dir_;
};

}  // namespace tarvish
