#include "guests/KeyStore.hpp"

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

void MigratingStore::erase(const std::string& provider) const {
    primary_->erase(provider);
    old_->erase(provider);
}

}  // namespace tarvish
