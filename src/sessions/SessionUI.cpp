// The bar controller's state: construction, the mode switch, toasts and giving the focus back.
#include "sessions/SessionUI.hpp"

#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "actions/Credentials.hpp"
#include "platform/KeyMonitor.hpp"
#include "sessions/ScreenOverlay.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUIContext.hpp"

namespace tarvish {

namespace {

// Switches one session's bar between modes and keeps what depends on the mode in step: the overlay
// window, the error line, the secret and the engine's busy flag. Finishing or cancelling a card
// goes through setMode first and then hands the keyboard back. Toasts run beside this on one
// timer.
constexpr const char* newActionPrefix = "new-action";

}  // namespace

std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> SessionUI::readKey =
    [](const std::string& name, std::function<void(std::optional<std::string>)> done) {
        Credentials::get(name, std::move(done));
    };

// The session member is declared before sessionId, so it is already set when the lambda locks it;
// an expired session leaves the id empty.
SessionUI::SessionUI(std::weak_ptr<Session> session_)
    : session(std::move(session_)), sessionId([&] {
          auto s = session.lock();
          return s ? s->id : std::string();
      }()) {}

// Defined here because the unique_ptr to KeyMonitor needs the complete type, which the header only
// forward-declares.
SessionUI::~SessionUI() = default;

void SessionUI::toast(const std::string& text, bool isError, bool sticky) {
    // Without this, a toast shown 2 s after another would be cleared by the older 3 s timer after
    // only 1 s.
    toastTimer_.cancel();
    toastIsError = isError;
    toastText.force(text);
    if (sticky) return;
    std::weak_ptr<SessionUI> weak = weak_from_this();
    toastTimer_ = MainQueue::after(isError ? errorToastSeconds : toastSeconds, [weak] {
        if (auto ui = weak.lock()) ui->toastText.set(std::nullopt);
    });
}

bool SessionUI::isActiveSession() const {
    auto ctx = contextOf(*this);
    return ctx && ctx->table.activeId.get() && *ctx->table.activeId.get() == sessionId;
}

void SessionUI::setMode(Mode next) {
    // The new-button form lives in the overlay window; every other change closes that window.
    const bool opensForm = next.kind == Mode::Kind::action && next.action &&
                           next.action->item.id.rfind(newActionPrefix, 0) == 0;
    if (!opensForm) ScreenOverlay::shared().close();
    // Both flags are read before next is moved from below.
    const bool busy = next.kind != Mode::Kind::idle;
    const bool opensAction = next.kind == Mode::Kind::action;
    mode.set(std::move(next));
    error.set(std::nullopt);
    if (!opensAction) secret.set(std::string());
    auto ctx = contextOf(*this);
    // With no context the mode has changed, but modeSet is not emitted.
    if (!ctx) return;
    if (isActiveSession()) ctx->engine.setBusy(busy);
    modeSet.emit();
}

void SessionUI::done() {
    setMode(Mode::idle());
    returnFocus();
}

void SessionUI::cancelAction() {
    const Mode& now = mode.get();
    if (now.kind == Mode::Kind::action && now.action && now.action->toolId)
        setMode(Mode::tool(*now.action->toolId));
    else
        setMode(Mode::idle());
    returnFocus();
}

void SessionUI::returnFocus() {
    if (auto s = session.lock()) s->typingTarget().takeFocus();
}

void SessionUI::closeArtifact() {
    viewer.set(std::nullopt);
    returnFocus();
}

}  // namespace tarvish
