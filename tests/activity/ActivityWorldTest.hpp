#pragma once
// A monitor over a session world (the stub core script as the main context, virtual clock),
// started with an activity script the test names: the probe that records what the monitor
// passes, or the shipped script. Tabs are made active by giving them a bar that says so.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../TestSupport.hpp"
#include "../sessions/SessionWorldTest.hpp"
#include "activity/ActivityCore.hpp"
#include "activity/ActivityMonitor.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"
#include "../support/TestChild.hpp"
#include "../support/WaitUntil.hpp"

namespace tarvish::test {

inline std::string activityFixture(const std::string& name) {
    return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/activity/" + name;
}

// A stand-in for a tab's shell: a real process of the test's whose children run the given shell
// commands, made the tab's shell, so that what a stop may signal descends from it. Its children
// are ended by their ids when it goes.
class TabShell {
public:
    TabShell(Session& tab, const std::vector<std::string>& commands) {
        std::string script;
        for (const auto& c : commands) script += c + " & ";
        script += "wait";
        shell_ = std::make_unique<TestChild>(std::vector<std::string>{"/bin/sh", "-c", script},
                                             std::vector<std::string>{"PATH=/usr/bin:/bin"});
        EXPECT_TRUE(waitUntil([&] {
            children = childrenOf(shell_->pid);
            return children.size() >= commands.size();
        })) << "the shell started its commands";
        static_cast<HeadlessTerminal&>(*tab.terminal).pid = shell_->pid;
    }
    ~TabShell() {
        for (pid_t child : children) ::kill(child, SIGKILL);
    }
    pid_t pid() const { return shell_->pid; }
    // The children as /proc lists them, in the order they were started.
    static std::vector<pid_t> childrenOf(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        std::vector<pid_t> out;
        for (pid_t child; in >> child;) out.push_back(child);
        return out;
    }
    // Whether the process has ended (a zombie not yet reaped counts).
    static bool ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const size_t close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
    }

    std::vector<pid_t> children;

private:
    std::unique_ptr<TestChild> shell_;
};

class ActivityTest : public SessionWorldTest {
protected:
    void SetUp() override {
        SessionWorldTest::SetUp();
        startMonitor();
    }
    void TearDown() override {
        monitor.reset();
        SessionWorldTest::TearDown();
    }
    // The script is loaded at once, as once a tab has had Claude, unless `loadScript` is false
    // (the monitor then loads it when it first needs it).
    void startMonitor(const std::string& script = activityFixture("update-probe.js"), bool loadScript = true) {
        monitor = ActivityMonitor::create();
        monitor->scriptPath = script;
        monitor->runDir = run.path();
        monitor->start(world->context);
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
    // The main context becomes the shipped script (the monitor follows the new world).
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
        engine().string("setTabBar", {s.id, bar.json()});
        MainQueue::drain();
    }

    ProjectDir projects;
    TempDir run;
    std::string monitorScript = activityFixture("update-probe.js");
    std::shared_ptr<ActivityMonitor> monitor;
};

}  // namespace tarvish::test
