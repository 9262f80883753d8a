#include "outside/SplitBarController.hpp"

#include "outside/OutsideHost.hpp"
#include "sessions/DetachedTarget.hpp"
#include "platform/Background.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

std::function<std::unique_ptr<SplitBarController::Window>(const std::shared_ptr<SplitBarController>&)>
    SplitBarController::makeWindow;

SplitBarController::SplitBarController(std::weak_ptr<Session> session, std::weak_ptr<SessionUI> ui,
                                       std::weak_ptr<OutsideHost> host, std::shared_ptr<DetachedTarget> target,
                                       std::string arrange, std::optional<std::uint32_t> windowId)
    : termId(windowId), arrange(std::move(arrange)), stage(this->arrange == "auto" ? Stage::done : Stage::tip),
      session_(std::move(session)), ui_(std::move(ui)), host_(std::move(host)), target_(std::move(target)) {}

SplitBarController::~SplitBarController() {
    timer_.cancel();
    if (window_) window_->close();
}

void SplitBarController::start() {
    if (closed) return;
    std::weak_ptr<SplitBarController> weak = weak_from_this();
    timer_ = MainQueue::every(checkEvery, [weak] {
        if (auto self = weak.lock()) self->check();
    });
    if (makeWindow) window_ = makeWindow(shared_from_this());
}

std::optional<Tmux::PaneId> SplitBarController::paneId() const {
    if (!termId || !target_) return std::nullopt;
    return Tmux::PaneId{target_->socket, *termId};
}

void SplitBarController::finish() { stage.set(Stage::done); }

void SplitBarController::check() {
    if (closed || looking_ || !target_ || target_->socket.empty()) return;
    looking_ = true;
    std::weak_ptr<SplitBarController> weak = weak_from_this();
    Background::run([weak, target = target_, known = termId] {
        Look look;
        look.serverAlive = target->serverAlive();
        if (look.serverAlive) {
            look.pane = known ? known : target->pane();
            look.there = look.pane && target->paneExists(*look.pane);
        }
        MainQueue::post([weak, look] {
            if (auto self = weak.lock()) self->looked(look);
        });
    });
}

void SplitBarController::looked(const Look& look) {
    looking_ = false;
    if (closed) return;
    if (!look.serverAlive) return detach("terminal quit");
    const auto& pane = look.pane;
    if (look.there) {
        paneMissingSince_.reset();
        return;
    }
    const double now = MainQueue::now();
    if (!paneMissingSince_) paneMissingSince_ = now;
    if (now - *paneMissingSince_ >= paneGoneAfter)
        detach("terminal window gone " + (pane ? std::to_string(*pane) : std::string("-")));
}

void SplitBarController::detach(const std::string& why) {
    timer_.cancel();
    auto s = session_.lock();
    auto host = host_.lock();
    if (s && host) host->detach(s->id, why);
}

void SplitBarController::windowClosedByUser() {
    timer_.cancel();
    auto self = shared_from_this();
    MainQueue::post([self] {
        if (!self->closed) self->detach("bar window closed");
    });
}

void SplitBarController::close() {
    closed = true;
    timer_.cancel();
    if (std::shared_ptr<Window> window = std::move(window_)) {
        window->close();
        // A close may come from one of the window's own buttons: it is freed after that
        // button's handler has returned.
        MainQueue::post([window] {});
    }
}

std::string SplitBarController::title() const {
    auto s = session_.lock();
    std::string project = s ? s->project : std::string();
    while (project.size() > 1 && project.back() == '/') project.pop_back();
    const size_t slash = project.rfind('/');
    return "Tarvish \u2014 " + (slash == std::string::npos ? project : project.substr(slash + 1));
}

}  // namespace tarvish
