// Custom buttons: the user's (buttons.json in the data folder), each project's
// (<project>/.tarvish/buttons.json) and the session-only ones; after every change the whole
// set goes to the core script, which decides when each button shows.
//
// A button joins a store in memory only after its file was written: a button kept only in
// memory would vanish at quit while the user believes it saved.
#include <glib.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

constexpr const char* projectFolderName = ".tarvish";
constexpr const char* projectFileName = "buttons.json";
constexpr unsigned userFileMode = 0600;
constexpr unsigned projectFileMode = 0644;  // lives in the project, beside its other settings

std::string newButtonId() {
    char* uuid = g_uuid_string_random();
    std::string id = uuid;
    g_free(uuid);
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

std::string readText(const std::string& path) {
    auto file = AtomicFile::read(path);
    return file.state == AtomicFile::ReadState::ok ? file.bytes : std::string();
}

std::string projectFile(const std::string& folder) { return folder + "/" + projectFolderName + "/" + projectFileName; }

JSONValue withoutMember(const JSONValue& button, const std::string& key) {
    const auto* members = button.objectItems();
    if (!members || !members->count(key)) return button;
    JSONValue::Object copy = *members;
    copy.erase(key);
    return JSONValue(std::move(copy));
}

}  // namespace

void AppState::loadUserButtons() { userButtons = engine_->parseButtons(readText(Paths::userButtons())); }

void AppState::loadProjectButtons(const std::string& folder) {
    auto buttons = engine_->parseButtons(readText(projectFile(folder)));
    for (auto& button : buttons)
        if (button.isObject()) button = button.with("project", folder);
    projectButtons[folder] = std::move(buttons);
}

void AppState::pushButtons() {
    std::vector<JSONValue> project;
    for (const auto& [folder, list] : projectButtons) project.insert(project.end(), list.begin(), list.end());
    auto merged = engine_->mergeButtons(project, userButtons, sessionButtons);
    engine_->setButtons(engine_->resolveMoments(merged, installedActions()));
}

std::vector<JSONValue> AppState::installedActions() const {
    std::vector<JSONValue> out;
    for (const auto& toolId : enabledTools.get()) {
        auto presets = engine_->presets(toolId, presetOverrides.get());
        out.insert(out.end(), presets.begin(), presets.end());
    }
    return out;
}

Result<std::string> AppState::save(JSONValue button, Session& session) {
    std::string id = button.stringAt("id").value_or(newButtonId());
    if (button.isObject()) button = button.with("id", id);
    const std::string scope = button.stringAt("scope").value_or("session");

    if (scope == "user") {
        auto next = userButtons;
        next.push_back(button);
        Status written = AtomicFile::write(Paths::userButtons(), engine_->serializeButtons(next), userFileMode);
        if (!written) return written.error();
        userButtons = std::move(next);
    } else if (scope == "project") {
        const std::string folder = session.project;
        auto next = projectButtons.count(folder) ? projectButtons[folder] : std::vector<JSONValue>{};
        next.push_back(button);
        std::error_code ec;
        std::filesystem::create_directories(folder + "/" + projectFolderName, ec);
        if (ec) {
            trace("buttons: cannot create " + folder + "/" + projectFolderName + ": " + ec.message());
            return TarvishError("Couldn't create the folder " + folder + "/" + projectFolderName + ".");
        }
        std::vector<JSONValue> onDisk;
        for (const auto& b : next) onDisk.push_back(withoutMember(b, "project"));
        Status written = AtomicFile::write(projectFile(folder), engine_->serializeButtons(onDisk), projectFileMode);
        if (!written) return written.error();
        for (auto& b : next)
            if (b.isObject()) b = b.with("project", folder);
        projectButtons[folder] = std::move(next);
    } else {
        sessionButtons.push_back(button);
    }

    pushButtons();
    engine_->usageCustomCreated({button}, button.stringAt("createdBy") == std::optional<std::string>("agent")
                                              ? "proposal"
                                              : "user");
    return id;
}

Status AppState::saveBatch(const std::vector<JSONValue>& buttons) {
    auto next = userButtons;
    for (const auto& button : buttons) next.push_back(button.isObject() ? button.with("scope", "user") : button);
    Status written = AtomicFile::write(Paths::userButtons(), engine_->serializeButtons(next), userFileMode);
    if (!written) return written;
    userButtons = std::move(next);
    pushButtons();
    engine_->usageCustomCreated(buttons, "batch");
    return okStatus();
}

}  // namespace tarvish
