// The tab as the action runner sees it: SessionUI's side of ActionHost. Each operation finds
// the session and the state afresh and does nothing once either is gone.
#include "app/AppState.hpp"
#include "sessions/ArtifactSheet.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

std::optional<ActionHost::Tab> SessionUI::tab() const {
    auto s = session.lock();
    auto state = app.lock();
    if (!s || !state) return std::nullopt;
    return Tab{s->id, s->project, s->cwd.get(), s->detached != nullptr};
}

CoreEngine* SessionUI::engine() {
    auto state = app.lock();
    return state ? &state->engine() : nullptr;
}

bool SessionUI::claudeActive() const {
    auto state = app.lock();
    return state && state->claudeActive(sessionId);
}

void SessionUI::typeKeys(const std::string& keys) {
    if (auto s = session.lock()) s->typeKeys(keys);
}

void SessionUI::paste(const std::string& text) {
    if (auto s = session.lock()) s->paste(text);
}

void SessionUI::submitText(const std::string& text) {
    if (auto s = session.lock()) s->submitAsMessage(text);
}

void SessionUI::typeShellCommand(const std::string& command) {
    if (auto s = session.lock()) s->typeShellCommand(command);
}

void SessionUI::focus() { returnFocus(); }

bool SessionUI::sheetShows(const std::string& path) const {
    auto state = app.lock();
    return state && ArtifactSheet::shows(path, [&state](const std::string& real) { return state->mayLook(real); });
}

bool SessionUI::sheetTemporary(const std::string& path) const { return ArtifactSheet::isTemp(path); }

bool SessionUI::mayLook(const std::string& path) const {
    auto state = app.lock();
    return state && state->mayLook(path);
}

std::optional<std::string> SessionUI::documentApp() const {
    auto state = app.lock();
    return state ? state->settings().config().stringAt("docApp") : std::nullopt;
}

void SessionUI::openTab(const std::string& dir, const std::string& command,
                        const std::map<std::string, std::string>& env) {
    if (auto state = app.lock()) state->newSession(dir, command, env);
}

bool SessionUI::openOutside(const std::string& command, const std::string& dir) {
    auto s = session.lock();
    return s && s->detached && s->detached->openCommand(command, dir);
}

std::string SessionUI::socketPath() const {
    auto state = app.lock();
    return state ? state->socketPath() : std::string();
}

void SessionUI::notifyWhenDone(bool speak, const std::optional<std::string>& about) {
    if (auto state = app.lock()) state->armDoneNotice(sessionId, speak, about);
}

std::optional<ActionHost::TypedKey> SessionUI::typedKey() const {
    const Mode& now = mode.get();
    if (now.kind != Mode::Kind::action || !now.action) return std::nullopt;
    return TypedKey{now.action->envName, secret.get()};
}

}  // namespace tarvish
