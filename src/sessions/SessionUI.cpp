#include "sessions/SessionUI.hpp"

#include "app/AppState.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/Screenshot.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {
constexpr double toastSeconds = 3.0;
constexpr double errorToastSeconds = 6.0;
}  // namespace

SessionUI::SessionUI(std::weak_ptr<Session> session_, std::weak_ptr<AppState> app_)
    : session(std::move(session_)), app(std::move(app_)), sessionId([&] {
          auto s = session.lock();
          return s ? s->id : std::string();
      }()) {}

void SessionUI::toast(const std::string& text, bool isError, bool sticky) {
    toastTimer_.cancel();
    toastIsError = isError;
    toastText.force(text);
    if (sticky) return;
    std::weak_ptr<SessionUI> weak = weak_from_this();
    toastTimer_ = MainQueue::after(isError ? errorToastSeconds : toastSeconds, [weak] {
        if (auto ui = weak.lock()) ui->toastText.set(std::nullopt);
    });
}

void SessionUI::setMode(Mode next) { mode.set(std::move(next)); }

void SessionUI::answer(const std::optional<std::string>& option) {
    auto reply = std::move(askReply);
    askReply = nullptr;
    askPrompt.set(std::nullopt);
    askDetails.set(std::nullopt);
    if (reply) reply(option);
}

void SessionUI::expireAsk() {
    if (!askPrompt.get() && !askReply) return;
    answer(std::nullopt);
}

ChatModel& SessionUI::chat() {
    if (!chat_) chat_ = std::make_unique<ChatModel>();
    return *chat_;
}

void SessionUI::screenshot() {
    if (auto state = app.lock()) state->engine().usageRecord("action_clicked", "global.screenshot");
    std::weak_ptr<SessionUI> weak = weak_from_this();
    Screenshot::capture([weak](Result<std::optional<std::string>> shot) {
        auto ui = weak.lock();
        if (!ui) return;
        if (!shot.ok()) {
            ui->toast(shot.error().message, true);
            return;
        }
        auto session = ui->session.lock();
        if (!*shot || !session) return;  // cancelled: nothing to say
        bool claudeActive = false;
        if (auto state = ui->app.lock()) {
            auto bar = state->bars.get().find(session->id);
            claudeActive = bar != state->bars.get().end() && bar->second.claudeActive;
        }
        Screenshot::attach(**shot, *session, claudeActive);
        ui->toast("Screenshot attached");
    });
}

void SessionUI::speak() {
    if (auto state = app.lock()) state->engine().usageRecord("action_clicked", "global.speak");
}

}  // namespace tarvish
