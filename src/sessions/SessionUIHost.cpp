// The tab as the action runner sees it: SessionUI's side of ActionHost. Each operation finds
// the session and its context afresh and does nothing once either is gone.
#include "sessions/ArtifactSheet.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/SessionUIContext.hpp"
#include "sessions/TabCommands.hpp"

namespace tarvish {

// Answers only when both the session and its context are there. The last field is true for a
// session with a detached target, the same condition openOutside needs.
std::optional<ActionHost::Tab> SessionUI::tab() const {
    auto s = session.lock();
    auto ctx = contextOf(*this);
    if (!s || !ctx) return std::nullopt;
    return Tab{s->id, s->project, s->cwd.get(), s->detached != nullptr};
}

// Points into the context and is not owned by the caller. It is null once the context is gone, so
// test it on each use.
CoreEngine* SessionUI::engine() {
    auto ctx = contextOf(*this);
    return ctx ? &ctx->engine : nullptr;
}

bool SessionUI::claudeActive() const {
    auto ctx = contextOf(*this);
    return ctx && ctx->table.claudeActive(sessionId);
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

// ArtifactSheet decides, with the table's mayLook handed in as the test for a path it asks about.
// Without a context the answer is false.
bool SessionUI::sheetShows(const std::string& path) const {
    auto ctx = contextOf(*this);
    return ctx && ArtifactSheet::shows(path, [&ctx](const std::string& real) { return ctx->table.mayLook(real); });
}

bool SessionUI::sheetTemporary(const std::string& path) const { return ArtifactSheet::isTemp(path); }

bool SessionUI::mayLook(const std::string& path) const {
    auto ctx = contextOf(*this);
    return ctx && ctx->table.mayLook(path);
}

// Empty in two cases the caller cannot tell apart: the context is gone, or the settings hold no
// docApp text.
std::optional<std::string> SessionUI::documentApp() const {
    auto ctx = contextOf(*this);
    return ctx ? ctx->settings.config().stringAt("docApp") : std::nullopt;
}

void SessionUI::openTab(const std::string& dir, const std::string& command,
                        const std::map<std::string, std::string>& env) {
    if (auto ctx = contextOf(*this)) ctx->tabs.newSession(dir, command, env);
}

// False covers three cases: the session is gone, it has no detached target, or the target reported
// that the command did not open.
bool SessionUI::openOutside(const std::string& command, const std::string& dir) {
    auto s = session.lock();
    return s && s->detached && s->detached->openCommand(command, dir);
}

std::string SessionUI::socketPath() const {
    auto ctx = contextOf(*this);
    return ctx ? ctx->services.socketPath() : std::string();
}

// Goes by the session's id and not the session object, so the context is all it needs.
void SessionUI::notifyWhenDone(bool speak, const std::optional<std::string>& about) {
    if (auto ctx = contextOf(*this)) ctx->services.armDoneNotice(sessionId, speak, about);
}

// Pairs the variable name on the open action card with the contents of the secret field. It
// answers for an action card of any type, so either part can be empty; confirm is what refuses an
// empty one for envValue.
std::optional<ActionHost::TypedKey> SessionUI::typedKey() const {
    const Mode& now = mode.get();
    if (now.kind != Mode::Kind::action || !now.action) return std::nullopt;
    return TypedKey{now.action->envName, secret.get()};
}

}  // namespace tarvish
