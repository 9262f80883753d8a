#pragma once
// A session's context without the application: a real table of open sessions, fakes of the
// tab requests and the services that record what they are asked, an engine over the given
// core script, and real settings and tools over it. Tests of a session adopt their sessions into `table` and hand them `context`.
#include <memory>
#include <string>
#include <vector>

#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "core/ToolCatalog.hpp"
#include "platform/Published.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionServices.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"

namespace tarvish::test {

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

struct SessionWorld {
    explicit SessionWorld(const std::string& script) : engine(script) {}
    SessionTable table;
    FakeTabs tabs;
    FakeServices services;
    CoreEngine engine;
    Published<bool> bubbles{true};
    Settings settings{engine};
    ToolCatalog tools{engine};
    std::shared_ptr<SessionContext> context =
        std::make_shared<SessionContext>(SessionContext{table, tabs, services, engine, bubbles, settings, tools});
};

}  // namespace tarvish::test
