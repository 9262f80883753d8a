// The central state's two configuration operations: the document lives in core/Settings; the
// tool choice and the preset overrides are mirrored into published values.
#include "app/AppState.hpp"
#include "core/Config.hpp"
#include "core/Settings.hpp"

namespace tarvish {

const JSONValue& AppState::config() const { return settings_->config(); }

void AppState::loadConfig() {
    settings_->reload();
    enabledTools.set(Config::tools(settings_->config()));
    presetOverrides.set(Config::presetOverrides(settings_->config()));
}

void AppState::saveConfig(std::optional<std::vector<std::string>> tools, std::optional<bool> firstRunDone) {
    if (tools) {
        enabledTools.set(*tools);
        settings_->put("tools", JSONValue(JSONValue::Array(tools->begin(), tools->end())));
    }
    if (firstRunDone) settings_->put("firstRunDone", JSONValue(*firstRunDone));
    settings_->put("presetOverrides", presetOverrides.get());
    settings_->save();
}

}  // namespace tarvish
