#include "outside/MoveInvite.hpp"

#include <algorithm>

#include "outside/OutsideHost.hpp"
#include "core/CoreEngine.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

// The engine's text after a failed call or for a missing function, never one of the script's.
std::string scriptAnswer(std::string answer) { return answer == "undefined" ? std::string() : answer; }

std::string windowText(std::optional<Tmux::PaneId> window) {
    return window ? std::to_string(window->number) : std::string("-");
}

// The one open invite.
struct OpenInvite {
    std::string session;  // the session the invite was opened for
    std::unique_ptr<MoveInvite::Panel> panel;
    std::shared_ptr<MoveInviteModel> model;
    std::optional<Tmux::PaneId> window;
    std::weak_ptr<DetachedTarget> target;  // the pane shown again after "Use in Terminal"
};

// Never destroyed: a panel still open when the process ends is not closed after the toolkit.
OpenInvite& openInvite() {
    static auto* open = new OpenInvite;
    return *open;
}

std::shared_ptr<SplitBarController> floatingBar(const OutsideHost& app, const std::string& sessionId) {
    return app.floatingBar(sessionId);
}

// The user's answer to the invite whose model is `asked`; an answer to an invite that is no
// longer open (a second click while the card leaves) does nothing.
void choose(const std::weak_ptr<OutsideHost>& weak, const std::string& sessionId, std::optional<Tmux::PaneId> window,
            const std::weak_ptr<MoveInviteModel>& asked, const std::string& choice) {
    auto model = asked.lock();
    if (!model || model != openInvite().model) return;
    auto app = weak.lock();
    if (!app) return;
    SlashChoiceStore::keep(app->engine(), Defaults::shared(), choice, model->remember);
    trace("/tarvish: chose " + choice + (model->remember ? " (remembered)" : ""));
    MoveInvite::close(choice == "terminal");
    if (choice == "app") app->moveToApp(MoveInvite::current(*app, sessionId, window));
}

}  // namespace

std::string SlashChoiceStore::now(CoreEngine& engine, Defaults& defaults) {
    const std::string text = defaults.getString(slashTarvishChoiceKey);
    return scriptAnswer(engine.string("slashTarvish", {text}));
}

void SlashChoiceStore::keep(CoreEngine& engine, Defaults& defaults, const std::string& choice, bool remember) {
    const std::string kept = scriptAnswer(engine.string("slashRemember", {choice, remember}));
    if (kept.empty()) defaults.remove(slashTarvishChoiceKey);
    else defaults.set(slashTarvishChoiceKey, JSONValue(kept));
}

void MoveInvite::onSlash(const std::weak_ptr<OutsideHost>& weak, const std::string& sessionId) {
    auto app = weak.lock();
    if (!app) return;
    std::optional<Tmux::PaneId> window;
    if (auto bar = floatingBar(*app, sessionId)) window = bar->paneId();
    const auto stored = Defaults::shared().get(slashTarvishChoiceKey);
    trace("/tarvish: trigger session=" + sessionId.substr(0, 8) + " window=" + windowText(window) +
          " remembered=" + (stored && stored->string() ? *stored->string() : std::string("-")));
    const std::string choice = SlashChoiceStore::now(app->engine(), Defaults::shared());
    if (choice == "app") return app->moveToApp(current(*app, sessionId, window));
    if (choice == "terminal") return;
    show(weak, sessionId, window, 0);
}

std::string MoveInvite::current(const OutsideHost& app, const std::string& sessionId, std::optional<Tmux::PaneId> window) {
    if (floatingBar(app, sessionId)) return sessionId;
    if (window)
        for (const auto& id : app.floatingIds())
            if (auto bar = floatingBar(app, id); bar && bar->paneId() == window) return id;
    return sessionId;
}

std::optional<MoveInvite::Size> MoveInvite::anchor(const OutsideHost& app, const std::string& sessionId,
                                                   std::optional<Tmux::PaneId> window) {
    auto bar = floatingBar(app, current(app, sessionId, window));
    if (!bar) return std::nullopt;
    auto area = bar->monitorArea();
    if (!area || area->first <= 0 || area->second <= 0) return std::nullopt;
    return Size{std::min(fullWidth, area->first), std::min(fullHeight, area->second)};
}

void MoveInvite::show(const std::weak_ptr<OutsideHost>& weak, const std::string& sessionId,
                      std::optional<Tmux::PaneId> window, int tries) {
    auto app = weak.lock();
    if (!app) return;
    auto place = anchor(*app, sessionId, window);
    if (!place || !showPanel) {
        if (tries >= maxTries - 1) {
            trace("/tarvish: no terminal window to show the invite over");
            return;
        }
        MainQueue::afterDetached(retryEvery, [weak, sessionId, window, tries] { show(weak, sessionId, window, tries + 1); });
        return;
    }

    dismissNow();
    OpenInvite& open = openInvite();
    open.session = sessionId;
    open.window = window;
    open.model = std::make_shared<MoveInviteModel>();
    std::weak_ptr<MoveInviteModel> asked = open.model;
    Actions actions{
        [weak, sessionId, window, asked] { choose(weak, sessionId, window, asked, "app"); },
        [weak, sessionId, window, asked] { choose(weak, sessionId, window, asked, "terminal"); },
        [asked] {
            auto model = asked.lock();
            if (!model || model != openInvite().model) return;
            trace("/tarvish: closed");
            close(true);
        },
    };
    const std::string acting = current(*app, sessionId, window);
    open.panel = showPanel(acting, *place, open.model, std::move(actions));
    auto bar = floatingBar(*app, acting);
    open.target = bar ? bar->target() : nullptr;
    trace("/tarvish: invite shown over " + (window ? "window " + std::to_string(window->number) : std::string("the bar")) + " " +
          std::to_string(place->width) + "\u00d7" + std::to_string(place->height));
    MainQueue::post([asked] {
        if (auto model = asked.lock()) model->present();
    });
}

void MoveInvite::close(bool toTerminal) {
    OpenInvite& open = openInvite();
    if (!open.panel || !open.model) return;
    std::shared_ptr<Panel> panel = std::move(open.panel);
    auto model = std::move(open.model);
    open.window.reset();
    model->dismiss();
    auto target = open.target.lock();
    open.target.reset();
    MainQueue::afterDetached(closeAfter, [panel, target, toTerminal] {
        panel->close();
        if (toTerminal && target) target->show();
    });
}

void MoveInvite::dismissNow() {
    OpenInvite& open = openInvite();
    if (std::shared_ptr<Panel> panel = std::move(open.panel)) {
        panel->close();
        // The panel may be closed from inside one of its own handlers: it is freed afterwards.
        MainQueue::post([panel] {});
    }
    open.model.reset();
}

void MoveInvite::barGone(const OutsideHost& app) {
    OpenInvite& open = openInvite();
    if (!open.panel || !open.model) return;
    if (floatingBar(app, current(app, open.session, open.window))) return;
    close(false);
}

bool MoveInvite::isOpen() { return openInvite().panel != nullptr; }

std::shared_ptr<MoveInviteModel> MoveInvite::openModel() { return openInvite().model; }

}  // namespace tarvish
