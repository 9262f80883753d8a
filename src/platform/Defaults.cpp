/*
 * Keeps settings in two maps under one mutex: values_ mirrors the JSON file, registered_ holds
 * fallbacks that lookups reach only when values_ lacks the key. The constructor loads the file
 * once; afterwards each set, and each remove that finds its key, rewrites it whole through save().
 */
#include "platform/Defaults.hpp"

#include <glib.h>

#include <cstdio>
#include <filesystem>

#include "platform/AtomicFile.hpp"
#include "platform/Log.hpp"

namespace tarvish {

Defaults& Defaults::shared() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static Defaults* d = new Defaults(standardPath());
    return *d;
}

std::string Defaults::standardPath() {
    return std::string(g_get_user_config_dir()) + "/tarvish/defaults.json";
}

Defaults::Defaults(std::string path) : path_(std::move(path)) { load(); }

void Defaults::load() {
    auto r = AtomicFile::read(path_);
    if (r.state == AtomicFile::ReadState::missing) return;
    // Valid JSON that is not an object is treated as damaged, too.
    if (r.state == AtomicFile::ReadState::ok) {
        if (auto v = JSONValue::parse(r.bytes); v && v->objectItems()) {
            values_ = *v->objectItems();
            return;
        }
    }
    // Keep the damaged file beside the new one instead of writing defaults over it.
    std::string aside = path_ + ".bad-" + std::to_string(static_cast<long long>(g_get_real_time() / 1000000));
    // If the file couldn't be read or the rename fails, writing stays off for this object's
    // lifetime, so the old file is not overwritten.
    if (r.state == AtomicFile::ReadState::ok && ::rename(path_.c_str(), aside.c_str()) == 0) {
        systemLog("Tarvish: settings file " + path_ + " did not parse; kept as " + aside);
        return;
    }
    writable_ = false;
    systemLog("Tarvish: settings file " + path_ + " cannot be read; changes are kept in memory only");
}

// Expects the caller to hold mutex_; locking it again here would deadlock. A failed write is only
// logged, and the value stays in memory.
void Defaults::save() {
    if (!writable_) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    auto st = AtomicFile::write(path_, JSONValue(values_).pretty() + "\n", 0600);
    if (!st) systemLog("Tarvish: couldn't save settings to " + path_);
}

std::optional<JSONValue> Defaults::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    auto reg = registered_.find(key);
    if (reg != registered_.end()) return reg->second;
    return std::nullopt;
}

// A stored value of another type yields the caller's fallback, not the registered default.
double Defaults::getDouble(const std::string& key, double fallback) const {
    auto v = get(key);
    return v && v->number() ? *v->number() : fallback;
}

bool Defaults::getBool(const std::string& key, bool fallback) const {
    auto v = get(key);
    return v && v->boolean() ? *v->boolean() : fallback;
}

std::string Defaults::getString(const std::string& key, const std::string& fallback) const {
    auto v = get(key);
    return v && v->string() ? *v->string() : fallback;
}

void Defaults::set(const std::string& key, JSONValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
    save();
}

void Defaults::registerDefault(const std::string& key, JSONValue value) {
    std::lock_guard lock(mutex_);
    registered_.insert_or_assign(key, std::move(value));
}

void Defaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a stored value makes a registered default visible again.
    if (values_.erase(key)) save();
}

}  // namespace tarvish
