/*
 * Reads and writes the configuration file, leaving the meaning of its text to the core script, and
 * gives typed access to its keys. load never changes the file, even when it cannot be used; save
 * checks it again and moves it aside before writing. The readers work on the parsed document alone
 * and touch neither the file nor the script.
 */
#include "core/Config.hpp"

#include <cstdio>
#include <ctime>

#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"

namespace tarvish {
namespace {

constexpr unsigned configFileMode = 0600;

// The empty text counts as blank too, since the search finds nothing in it.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A file whose content the script could not have read back whole: it exists and is unreadable,
// or holds text that is not a JSON object.
bool unusable(const AtomicFile::ReadResult& file) {
    // A missing or blank file holds nothing that a save could destroy, so neither is kept aside. A
    // file holding [1] is valid JSON but not an object, and so counts as unusable.
    if (file.state == AtomicFile::ReadState::missing) return false;
    if (file.state == AtomicFile::ReadState::unreadable) return true;
    if (blank(file.bytes)) return false;
    auto v = JSONValue::parse(file.bytes);
    return !v || !v->isObject();
}

// Moves an unusable file aside so that the save does not destroy what the user wrote.
void keepAside(const std::string& path) {
    // The new name stays in the same folder, so the rename moves no data and leaves the path free
    // for the new file.
    std::string aside = path + ".bad-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        trace("config: kept unreadable " + path + " as " + aside);
    } else {
        trace("config: could not keep unreadable " + path + " aside");
    }
}

std::optional<bool> flag(const JSONValue& config, std::string_view key) { return config.boolAt(key); }

}  // namespace

namespace Config {

JSONValue load(CoreEngine& engine, const std::string& path) {
    auto file = AtomicFile::read(path);
    // Text that was read but is not a JSON object still goes to parseConfig as it is; only a
    // missing or unreadable file becomes the empty text.
    std::string text = file.state == AtomicFile::ReadState::ok ? file.bytes : std::string();
    if (unusable(file)) trace("config: " + path + " could not be read; starting from defaults");
    return engine.parseConfig(text);
}

bool save(CoreEngine& engine, const std::string& path, const JSONValue& config) {
    std::string text = engine.serializeConfig(config);
    // "undefined" is the engine's answer after a script failure, never a configuration.
    if (blank(text) || text == "undefined") {
        trace("config: the core script gave no text; " + path + " left as it was");
        return false;
    }
    // The file is read again because it may have been edited since load. This comes after the text
    // check, so a failed serialisation moves nothing aside.
    if (unusable(AtomicFile::read(path))) keepAside(path);
    auto written = AtomicFile::write(path, text, configFileMode);
    if (!written) trace("config: could not write " + path + ": " + written.error().message);
    return written.ok();
}

std::vector<std::string> tools(const JSONValue& config) {
    return JSONValue::texts(config["tools"]);
}

JSONValue presetOverrides(const JSONValue& config) {
    return config["presetOverrides"].value_or(JSONValue(JSONValue::Object{}));
}

bool firstRunDone(const JSONValue& config) { return flag(config, "firstRunDone").value_or(false); }
bool launchClaude(const JSONValue& config) { return flag(config, "launchClaude").value_or(false); }
bool shareUsage(const JSONValue& config) { return flag(config, "shareUsage").value_or(false); }
std::optional<std::string> catalogURL(const JSONValue& config) { return config.stringAt("catalogURL"); }
std::string catalogChannel(const JSONValue& config) { return config.stringAt("catalogChannel").value_or("stable"); }
std::string docApp(const JSONValue& config) { return config.stringAt("docApp").value_or("text editor"); }
bool onboardingProposalsDone(const JSONValue& config) {
    return flag(config, "onboardingProposalsDone").value_or(false);
}

}  // namespace Config

}  // namespace tarvish
