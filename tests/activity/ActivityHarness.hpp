#pragma once
// A monitor over a central state (the stub core script as the main context, virtual clock),
// started with an activity script the test names: the probe that records what the monitor
// passes, or the shipped script. Tabs are made active by giving them a bar that says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "../app/CentralHarness.hpp"
#include "activity/ActivityCore.hpp"
#include "activity/ActivityMonitor.hpp"

namespace tarvish::test {

inline std::string activityFixture(const std::string& name) {
    return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/activity/" + name;
}

class ActivityTest : public CentralTest {
protected:
    void SetUp() override {
        CentralTest::SetUp();
        startMonitor();
    }
    void TearDown() override {
        monitor.reset();
        CentralTest::TearDown();
    }
    // The script is loaded at once, as once a tab has had Claude, unless `loadScript` is false
    // (the monitor then loads it when it first needs it).
    void startMonitor(const std::string& script = activityFixture("update-probe.js"), bool loadScript = true) {
        monitor = ActivityMonitor::create();
        monitor->scriptPath = script;
        monitor->runDir = run.path();
        monitor->start(app);
        if (loadScript) {
            auto* core = monitor->core();
            core->post([core] { core->hasScript(); });
            core->flush();
        }
    }
    // Whether the monitor's script copy has been loaded.
    bool scriptLoaded() {
        bool out = false;
        auto* core = monitor->core();
        core->post([&] { out = core->loaded(); });
        core->flush();
        return out;
    }
    // The main context becomes the shipped script (the monitor follows the new state).
    void useShippedMain() {
        useShippedScript();
        startMonitor(monitorScript);
    }

    // A call into the monitor's own script copy, on its thread.
    std::string probe(const std::string& name, std::vector<ActivityCore::Arg> args = {}) {
        std::string out;
        auto* core = monitor->core();
        core->post([&] { out = core->call(name, args).value_or(""); });
        core->flush();
        return out;
    }
    JSONValue probeJSON(const std::string& name) { return JSONValue::parse(probe(name)).value_or(JSONValue()); }

    // Lets every refresh under way (and the one it asked for) reach its end.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            monitor->core()->flush();
            MainQueue::drain();
        }
    }
    void refreshNow() {
        monitor->refresh();
        settle();
    }

    // The tab's bar says Claude works in it (or not), with Claude Code's session id.
    void setClaude(Session& s, bool active, std::optional<std::string> claudeSid = std::nullopt) {
        JSONValue bar = JSONValue::object({{"sessionId", s.id},
                                           {"claudeActive", active},
                                           {"pinned", JSONValue::array({})},
                                           {"contextual", JSONValue::array({})},
                                           {"heldTakeovers", 0}});
        if (claudeSid) bar = bar.with("claudeSessionId", *claudeSid);
        app->engine().string("setTabBar", {s.id, bar.json()});
        MainQueue::drain();
    }

    ProjectDir projects;
    TempDir run;
    std::string monitorScript = activityFixture("update-probe.js");
    std::shared_ptr<ActivityMonitor> monitor;
};

}  // namespace tarvish::test
