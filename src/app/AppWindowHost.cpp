/*
 * Serves a window's requests from one AppState held by reference, which must therefore outlive the
 * host. Most calls pass straight through; the bar feed is built here from the state's session
 * context and activity pill, and adoptWithBar pairs a session with its controller.
 */
#include "app/AppWindowHost.hpp"

#include "app/AppState.hpp"
#include "bar/BarSource.hpp"
#include "bar/CardSource.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {
namespace {

class AppWindowHost : public WindowHost {
public:
    explicit AppWindowHost(AppState& app) : app_(app) {}

    std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI> ui, bool stacked, bool still) override {
        return std::make_unique<BarSource>(app_.sessionContext(), app_.activityPill(), std::move(ui), stacked, still);
    }
    std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI> ui) override { return app_.card(std::move(ui)); }
    std::shared_ptr<Session> makeSession(const std::string& id, const std::string& project) override {
        return app_.makeSession(id, project);
    }
    std::shared_ptr<SessionUI> adoptWithBar(std::shared_ptr<Session> session) override {
        // The controller takes its own copy of the pointer first, because the next line moves the
        // session away.
        auto ui = std::make_shared<SessionUI>(session);
        app_.adopt(std::move(session), ui);
        return ui;
    }
    void setBubbles(bool on) override { app_.setBubbles(on); }

private:
    AppState& app_;
};

}  // namespace

std::unique_ptr<WindowHost> appWindowHost(AppState& app) { return std::make_unique<AppWindowHost>(app); }

}  // namespace tarvish
