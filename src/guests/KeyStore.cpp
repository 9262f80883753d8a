#include "guests/KeyStore.hpp"

#include "guests/FileKeyStore.hpp"

namespace tarvish {

std::string trimKey(const std::string& text) {
    constexpr const char* blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

KeyRead MigratingStore::read(const std::string& provider) const {
    KeyRead r = primary_->read(provider);
    if (r.kind != KeyRead::Kind::missing) return r;
    KeyRead o = old_->read(provider);
    if (!o.isKey()) return KeyRead::none();
    // Moved only when the keyring took it; otherwise the file stays for a later run.
    if (primary_->write(provider, o.key)) old_->erase(provider);
    return o;
}

bool MigratingStore::write(const std::string& provider, const std::string& key) const {
    bool ok = primary_->write(provider, key);
    if (ok) old_->erase(provider);
    return ok;
}

bool MigratingStore::erase(const std::string& provider) const {
    bool primaryGone = primary_->erase(provider);
    bool oldGone = old_->erase(provider);
    return primaryGone && oldGone;
}

std::string KeyringWithFiles::name() const { return keyring_->name() + ", else " + files_->name(); }

KeyRead KeyringWithFiles::read(const std::string& provider) const {
    if (files_->holds(provider)) {
        KeyRead sealed = files_->read(provider);
        if (sealed.isKey()) {
            // Newer than anything in the keyring; it moves there once the keyring takes it.
            if (keyring_->write(provider, sealed.key)) files_->erase(provider);
            return sealed;
        }
        if (sealed.kind == KeyRead::Kind::missing) {
            // A removal the keyring could not make yet.
            if (keyring_->erase(provider)) files_->erase(provider);
            return KeyRead::none();
        }
        // An unreadable sealed file: the keyring may still hold a key.
    }
    return keyring_->read(provider);
}

bool KeyringWithFiles::write(const std::string& provider, const std::string& key) const {
    if (keyring_->write(provider, key)) {
        files_->erase(provider);
        return true;
    }
    return files_->write(provider, key);
}

bool KeyringWithFiles::erase(const std::string& provider) const {
    if (keyring_->erase(provider)) return files_->erase(provider);
    return files_->write(provider, "");
}

}  // namespace tarvish
