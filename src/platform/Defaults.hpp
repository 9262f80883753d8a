#pragma once
// Defaults holds the small user settings (the other platform's "user defaults") as one JSON
// object in $XDG_CONFIG_HOME/tarvish/defaults.json, written atomically on every change.
// A file that does not parse is moved aside (defaults.json.bad-<time>) and reported once; one
// that cannot be read at all is left alone and changes live in memory only. Any thread.
#include <mutex>
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

class Defaults {
public:
    static Defaults& shared();
    // A store over a given file (tests, and shared() with the standard path).
    explicit Defaults(std::string path);

    std::optional<JSONValue> get(const std::string& key) const;
    double getDouble(const std::string& key, double fallback = 0) const;
    bool getBool(const std::string& key, bool fallback = false) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;

    void set(const std::string& key, JSONValue value);
    // A fallback for an absent key; never written to the file.
    void registerDefault(const std::string& key, JSONValue value);
    void remove(const std::string& key);

    const std::string& path() const { return path_; }
    static std::string standardPath();

private:
    void load();
    void save();

    std::string path_;
    mutable std::mutex mutex_;
    JSONValue::Object values_;
    JSONValue::Object registered_;
    bool writable_ = true;
};

}  // namespace tarvish
