#include "guests/KeyAsk.hpp"

#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/KeyStore.hpp"

namespace tarvish {

std::shared_ptr<KeyAsk> KeyAsk::create(std::vector<std::string> providers, Done done, Saver saver) {
    if (!saver) saver = &GuestAPI::saveKey;
    return std::shared_ptr<KeyAsk>(new KeyAsk(std::move(providers), std::move(done), std::move(saver)));
}

KeyAsk::KeyAsk(std::vector<std::string> providers, Done done, Saver saver)
    : providers_(std::move(providers)), done_(std::move(done)), saver_(std::move(saver)) {}

std::string KeyAsk::names(const std::vector<std::string>& providers) {
    std::vector<std::string> found;
    for (const auto& p : providers)
        if (auto row = Guest::info(p)) found.push_back(row->name);
    std::string out;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i > 0) out += i + 1 == found.size() ? " and " : ", ";
        out += found[i];
    }
    return out;
}

std::string KeyAsk::title() const {
    return (providers_.size() == 1 ? "Add a key so " : "Add keys so ") + names(providers_) + " can answer";
}

void KeyAsk::type(const std::string& provider, const std::string& text) {
    auto k = keys();
    k[provider] = text;
    keys.set(std::move(k));
    auto e = errors();
    if (e.erase(provider)) errors.set(std::move(e));
}

bool KeyAsk::canSave() const {
    if (saving() || over_) return false;
    for (const auto& p : providers_)
        if (auto it = keys().find(p); it != keys().end() && !trimKey(it->second).empty()) return true;
    return false;
}

void KeyAsk::save() {
    if (!canSave()) return;
    std::vector<std::string> ready;
    for (const auto& p : providers_)
        if (auto it = keys().find(p); it != keys().end() && !trimKey(it->second).empty()) ready.push_back(p);
    saving.set(true);
    next(std::move(ready));
}

void KeyAsk::next(std::vector<std::string> left) {
    if (left.empty()) {
        saving.set(false);
        if (errors().empty()) report();
        return;
    }
    std::string p = left.front();
    left.erase(left.begin());
    std::string typed = keys().count(p) ? keys().at(p) : std::string();
    std::weak_ptr<KeyAsk> weak = weak_from_this();
    saver_(p, typed, [weak, p, left](std::optional<std::string> words) {
        auto self = weak.lock();
        if (!self) return;
        auto k = self->keys();
        k.erase(p);
        self->keys.set(std::move(k));
        if (words) {
            auto e = self->errors();
            e[p] = *words;
            self->errors.set(std::move(e));
        }
        self->next(left);
    });
}

std::vector<std::string> KeyAsk::stillMissing() const {
    std::vector<std::string> out;
    for (const auto& p : providers_)
        if (!GuestKeys::has(p)) out.push_back(p);
    return out;
}

void KeyAsk::report() {
    if (over_) return;
    over_ = true;
    Done done = std::move(done_);
    done_ = nullptr;
    auto missing = stillMissing();
    ended.emit();
    if (done) done(std::move(missing));
}

void KeyAsk::drop() {
    if (over_) return;
    over_ = true;
    done_ = nullptr;
    ended.emit();
}

}  // namespace tarvish
