#pragma once
// A session's context without the application: a real table of open sessions, an engine over the
// given core script, real settings, tools and custom buttons over it, and fakes of the two
// interfaces where the application stands. Tests of a session adopt their sessions into `table`
// and hand them `context`; tests of a bar controller open tabs with open() and close them with
// close(), which do what the application does for the table, the core script and the buttons.
//
// The tab requests (FakeTabs) are only recorded: a tab asked for is not made. The services
// (WorldServices) save buttons into the world's button store and record the done notices asked
// for; what only the application does (windows, the notifier, usage analytics, the socket
// server) is left out. The bars follow the script's change reports, as the application's do.
#include <glib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/Paths.hpp"
#include "platform/Published.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TabCommands.hpp"

namespace tarvish::test {

// Tab requests that only record the tabs brought forward.
class FakeTabs : public TabCommands {
public:
    struct NewSession {
        std::string project;
        std::optional<std::string> command;
    };
    std::vector<std::string> activated;  // session ids, in order
    std::vector<NewSession> newSessions;  // the new tabs asked for, in order (none is made)
    std::shared_ptr<Session> newSession(const std::string& project, std::optional<std::string> command,
                                        std::map<std::string, std::string>) override {
        newSessions.push_back({project, std::move(command)});
        return nullptr;
    }
    void select(Session& s) override { activated.push_back(s.id); }
    void activate(Session& s) override { activated.push_back(s.id); }
    void closeTab(Session&) override {}
    void closeSession(Session&) override {}
    void moveToApp(const std::string&) override {}
    void openProject(const std::string&, bool) override {}
};

// Services that keep nothing: every button saves, nothing needs a review.
class FakeServices : public SessionServices {
public:
    bool needsReview(const BarItem&) const override { return false; }
    void trustReviewed(const BarItem&) override {}
    Result<std::string> saveButton(JSONValue, Session&) override { return std::string("saved"); }
    Status saveButtons(const std::vector<JSONValue>&) override { return okStatus(); }
    void armDoneNotice(const std::string&, bool, const std::optional<std::string>&) override {}
    const std::string& socketPath() const override { return socket_; }
    std::shared_ptr<const std::vector<std::string>> userMessageWords(const std::string&) override {
        return std::make_shared<const std::vector<std::string>>();
    }

private:
    std::string socket_;
};

struct SessionWorld;

// The services over a world: buttons are saved into its button store, whose review rule they
// ask; the done notices asked for are recorded; shells get a socket path that nobody serves.
class WorldServices : public FakeServices {
public:
    explicit WorldServices(SessionWorld& world) : world_(world) {}
    struct Notice {
        bool speak = false;
        std::optional<std::string> about;
    };
    std::map<std::string, Notice> armed;  // session id → the done notice asked for last
    std::string socket = Paths::runDir() + "/world-test.sock";

    bool needsReview(const BarItem& item) const override;
    void trustReviewed(const BarItem& item) override;
    Result<std::string> saveButton(JSONValue button, Session& session) override;
    Status saveButtons(const std::vector<JSONValue>& buttons) override;
    void armDoneNotice(const std::string& sessionId, bool speak, const std::optional<std::string>& about) override {
        armed[sessionId] = Notice{speak, about};
    }
    const std::string& socketPath() const override { return socket; }

private:
    SessionWorld& world_;
};

struct SessionWorld {
    explicit SessionWorld(const std::string& script) : engine(script) {
        Paths::ensure();  // the data folder, as the application makes it when it starts
        engineChanged = engine.changed.connect([this] {
            if (const auto& tabs = engine.changedTabs())
                table.refreshBars(engine, *tabs);
            else
                table.refreshBars(engine);
        });
    }
    ~SessionWorld() {
        engineChanged.disconnect();
        // Closed before the stores they reach go.
        for (const auto& s : table.allSessions()) table.drop(s->id);
    }
    SessionWorld(const SessionWorld&) = delete;
    SessionWorld& operator=(const SessionWorld&) = delete;

    SessionTable table;
    CoreEngine engine;
    Published<bool> bubbles{true};
    Settings settings{engine};
    ToolCatalog tools{engine};
    ButtonStore buttons{engine};
    FakeTabs tabs;
    WorldServices services{*this};
    std::shared_ptr<SessionContext> context =
        std::make_shared<SessionContext>(SessionContext{table, tabs, services, engine, bubbles, settings, tools});

    // Opens a tab working in `project` as the application does for the table and the script: a
    // session with its terminal (headless unless the test's process set Session::makeTerminal)
    // and a bar controller, last in the tab order, told to the script with its project's
    // buttons, made the active one, its shell started.
    std::shared_ptr<Session> open(const std::string& project, std::optional<std::string> command = std::nullopt,
                                  std::map<std::string, std::string> env = {}) {
        char* uuid = g_uuid_string_random();
        auto session = std::make_shared<Session>(uuid, project, context, std::move(command));
        g_free(uuid);
        session->configureTerminal();
        session->extraEnv = std::move(env);
        table.adopt(session, barController(session));
        auto order = table.order.get();
        order.push_back(session->id);
        table.order.set(std::move(order));
        engine.openSession(session->id, project);
        buttons.loadProject(project);
        activate(*session);
        session->start(services.socketPath());
        return session;
    }
    // A bar controller for the session, reaching the world through the session's context.
    static std::shared_ptr<SessionUI> barController(const std::shared_ptr<Session>& session) {
        return std::shared_ptr<SessionUI>(new SessionUI(session));
    }
    // Makes the session the active one, in the table and for the script.
    void activate(Session& session) {
        table.markActive(session.id);
        engine.setActive(session.id);
        auto controller = table.ui(session.id);
        engine.setBusy(controller && controller->mode.get().kind != SessionUI::Mode::Kind::idle);
    }
    // Closes a tab: its shell ends, the script, the table, its bar and its session's buttons forget it.
    void close(Session& session) {
        const std::string id = session.id;
        auto keep = table.session(id);
        table.forget(id);
        if (!session.detached) session.terminal->terminateChild();
        engine.closeSession(id);
        table.drop(id);
        table.bars.erase(id);
        buttons.dropSession(id);
    }
    // Every bar again from the script.
    void refreshBars() { table.refreshBars(engine); }

    sigc::connection engineChanged;
};

inline bool WorldServices::needsReview(const BarItem& item) const { return world_.buttons.needsReview(item); }
inline void WorldServices::trustReviewed(const BarItem& item) { world_.buttons.trustReviewed(item); }
inline Result<std::string> WorldServices::saveButton(JSONValue button, Session& session) {
    char* uuid = g_uuid_string_random();
    std::string id = button.stringAt("id").value_or(uuid);
    g_free(uuid);
    if (button.isObject()) button = button.with("id", id);
    if (Status stored = world_.buttons.add(button, session.project); !stored) return stored.error();
    return id;
}
inline Status WorldServices::saveButtons(const std::vector<JSONValue>& buttons) { return world_.buttons.addUser(buttons); }

}  // namespace tarvish::test
