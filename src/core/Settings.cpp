/*
 * Holds the configuration as one value, replaced whole on each change, and leaves file access to
 * Config.
 */
#include "core/Settings.hpp"

#include "core/Config.hpp"
#include "platform/Paths.hpp"

namespace tarvish {

bool Settings::set(const std::string& key, JSONValue value) {
    // put() ignores the key silently here, so without this check save() would still run.
    if (!config_.isObject()) return false;
    put(key, std::move(value));
    return save();
}

void Settings::put(const std::string& key, JSONValue value) {
    if (config_.isObject()) config_ = config_.with(key, std::move(value));
}

bool Settings::save() { return Config::save(engine_, Paths::config(), config_); }

void Settings::reload() { config_ = Config::load(engine_, Paths::config()); }

}  // namespace tarvish
