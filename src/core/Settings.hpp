#pragma once
// Settings is the application's configuration, config.json in the data folder, held as one
// parsed document. Its text belongs to the core script (core/Config: load and save through
// parseConfig / serializeConfig); the parts that need a key read it through Config's readers, so
// that each key and its default is spelled once. A document that is not a JSON object (the
// script's answer to a file it could not read) takes no keys.
//
// One instance, owned by the application state for the whole process and handed out by
// reference. Main thread (it calls the core script).
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

class CoreEngine;

class Settings {
public:
    // An empty configuration; reload() reads the file.
    explicit Settings(CoreEngine& engine) : engine_(engine) {}
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const JSONValue& config() const { return config_; }

    // Sets one key and writes the file; false when nothing was written (nor set).
    bool set(const std::string& key, JSONValue value);
    // Sets one key in memory only; save() writes it (several keys, one write).
    void put(const std::string& key, JSONValue value);
    // Writes the document as it is; false when nothing was written.
    bool save();
    // Reads the file again.
    void reload();
    // A whole document in memory, nothing written (tests).
    void replace(JSONValue config) { config_ = std::move(config); }

private:
    CoreEngine& engine_;
    JSONValue config_{JSONValue::Object{}};
};

}  // namespace tarvish
