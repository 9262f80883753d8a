#pragma once
// The application binary started by a display test on the test's display, in a Claude Code
// peer's home with the peer's server and key, debug commands on, on a session bus of its own
// whose address it leaves in the home: its debug socket, its app actions over that bus (as its
// menu activates them) and its end.
#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/PeerApp.hpp"
#include "AppLaunch.hpp"
#include "GuiSupport.hpp"
#include "Png.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {

// The application started on the display in the peer's home with the peer's server and key,
// debug commands on, on a session bus of its own whose address it leaves in the home.
class RunningApp {
public:
    RunningApp(const ClaudeCodePeer& peer, std::vector<std::string> args = {}) : home_(peer.home()) {
        env_ = peerAppEnvironment(peer, {"PATH=" + home_ + "/bin:" + home_ + "/.local/bin:/usr/local/bin:/usr/bin:/bin"});
        const std::string busFile = home_ + "/bus-address";
        std::filesystem::remove(busFile);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home_ + "/.tarvish/run", ec)) before_.push_back(e.path().string());
        std::vector<std::string> argv{"dbus-run-session", "--", "sh", "-c",
                                      "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\"; exec \"$@\"", busFile,
                                      std::string(TARVISH_BUILD_DIR) + "/tarvish-app"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = spawnApp(argv, env_, home_, &why_);
        if (pid_ == 0) return;
        g_child_watch_add(pid_, [](GPid, gint status, gpointer out) { *static_cast<std::optional<int>*>(out) = status; }, &ended_);
        runUntil([&] { return !readFile(busFile).empty(); }, 10);
        bus_ = readFile(busFile);
    }
    ~RunningApp() { stop(); }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool started() const { return pid_ != 0 && !bus_.empty(); }
    const std::string& why() const { return why_; }
    const std::vector<std::string>& environment() const { return env_; }
    const std::string& bus() const { return bus_; }

    // The debug socket this run opened (waits for it).
    bool waitForSocket(double seconds = 30) {
        return runUntil([&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(home_ + "/.tarvish/run", ec)) {
                const std::string path = e.path().string();
                if (e.path().extension() != ".sock" || std::find(before_.begin(), before_.end(), path) != before_.end()) continue;
                if (askSocket(path, R"({"kind":"debug-firstrun"})").find("\"detected\"") != std::string::npos) socket_ = path;
            }
            return !socket_.empty();
        }, seconds);
    }
    std::string ask(const JSONValue& request) const { return socket_.empty() ? "" : askSocket(socket_, request.json()); }
    JSONValue askJson(const JSONValue& request) const { return JSONValue::parse(ask(request)).value_or(JSONValue()); }
    // The rows the active tab shows.
    std::string screen() const {
        std::string out;
        auto rows = askJson(JSONValue::object({{"kind", "debug-screen"}}));
        if (rows.arrayItems())
            for (const auto& r : *rows.arrayItems()) out += r.string().value_or("") + "\n";
        return out;
    }
    // A picture of the window with this title, kept among the pictures for review.
    void picture(const std::string& title, const std::string& name) const {
        const std::string path = picturesFolder() + "/setup-" + name + ".png";
        EXPECT_EQ(ask(JSONValue::object({{"kind", "debug-window-snapshot"}, {"title", title}, {"path", path}})), R"({"ok":true})")
            << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }
    // A picture of the main window showing the active tab.
    void tabPicture(const std::string& name) const {
        const std::string path = picturesFolder() + "/setup-" + name + ".png";
        EXPECT_EQ(ask(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), R"({"ok":true})") << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }
    // One call on the application's own bus: org.gtk.Actions.Activate of an app action.
    bool activate(const std::string& action) const {
        auto r = Shell::runArgv({"gdbus", "call", "--session", "--dest", "dev.tarvish.Tarvish", "--object-path",
                                 "/dev/tarvish/Tarvish", "--method", "org.gtk.Actions.Activate", action, "[]", "{}"},
                                std::nullopt, std::nullopt, {{"DBUS_SESSION_BUS_ADDRESS", bus_}}, 10);
        return r.status == 0;
    }
    // Ends the application as a logout does; true when it ended by itself with status 0.
    bool stop() {
        if (pid_ == 0) return false;
        stopApp(pid_);
        runUntil([&] { return ended_.has_value(); }, 30);
        pid_ = 0;
        return ended_ && WIFEXITED(*ended_) && WEXITSTATUS(*ended_) == 0;
    }

private:
    std::string home_;
    std::vector<std::string> env_;
    std::vector<std::string> before_;
    std::string why_;
    std::string bus_;
    std::string socket_;
    GPid pid_ = 0;
    std::optional<int> ended_;
};

}  // namespace tarvish::test
