#pragma once
// The phone's context without the application: a session world (a real table of open sessions
// with their bar controllers, an engine over the given core script, real settings) with the known
// projects, and the context the phone's helpers read built over them. A project the phone asks to
// start is recorded and opened in a new tab of the world, as the application opens one.
//
// PhoneWorldTest is a world test (SessionWorldTest.hpp) over a phone world.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../sessions/SessionWorld.hpp"
#include "../sessions/SessionWorldTest.hpp"
#include "../support/StateSupport.hpp"
#include "core/KnownProjects.hpp"
#include "phone/PhoneContext.hpp"

namespace tarvish::test {

struct PhoneWorld;

// The phone's tab requests: the projects asked for are recorded, each opened in a new tab.
class PhoneTabs : public FakeTabs {
public:
    explicit PhoneTabs(PhoneWorld& world) : world_(world) {}
    std::vector<std::pair<std::string, bool>> opened;  // folder, with Claude Code
    void openProject(const std::string& folder, bool withClaude) override;

private:
    PhoneWorld& world_;
};

struct PhoneWorld : SessionWorld {
    explicit PhoneWorld(const std::string& script = stubScript()) : SessionWorld(script) {}

    KnownProjects projects{[this](const std::string& path) { return table.mayLook(path); }};
    PhoneTabs phoneTabs{*this};
    std::shared_ptr<PhoneContext> phone =
        std::make_shared<PhoneContext>(PhoneContext{table, engine, projects, phoneTabs, settings});
};

inline void PhoneTabs::openProject(const std::string& folder, bool withClaude) {
    opened.emplace_back(folder, withClaude);
    world_.open(folder, withClaude ? std::optional<std::string>("claude") : std::nullopt);
}

class PhoneWorldTest : public WorldTest<PhoneWorld> {
protected:
    PhoneContext& context() { return *world->phone; }
    // The context as the phone's messages read it, held by the world.
    std::function<std::shared_ptr<PhoneContext>()> contextOf() {
        return [this] { return world->phone; };
    }
};

}  // namespace tarvish::test
