#pragma once
// The application binary from a display test: started in the background with exactly the
// environment the test gives it, and one request line to its socket with the answer line back.
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Shell.hpp"

extern char** environ;

namespace tarvish::test {

// This process's environment without the variables whose "NAME=" prefixes are given.
inline std::vector<std::string> environmentWithout(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        bool dropped = false;
        for (const char* prefix : prefixes) dropped = dropped || kv.rfind(prefix, 0) == 0;
        if (!dropped) env.push_back(kv);
    }
    return env;
}

// Starts argv in `folder` with exactly `env`; its output goes nowhere and the caller reaps it.
// 0 when it could not start (`why` says why).
inline GPid spawnApp(std::vector<std::string> argv, std::vector<std::string> env, const std::string& folder,
                     std::string* why = nullptr) {
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(folder.c_str(), cargv.data(), cenv.data(),
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid, &error)) {
        if (why) *why = error ? error->message : "could not start";
        if (error) g_error_free(error);
        return 0;
    }
    return pid;
}

// Waits up to 10 s for the started application to end, then kills it, and reaps it.
inline void reapApp(GPid pid) {
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(100000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

// Asks the started application to end (SIGTERM) and reaps it. Started through a launcher such
// as dbus-run-session, the application itself is asked first and the launcher ends after it: a
// launcher asked first would leave the application running, its window still on the display for
// the next test to find.
inline void stopApp(GPid pid) {
    bool asked = false;
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::ifstream children(task);
    for (int child = 0; children >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "dbus-daemon") continue;  // the launcher's own bus ends with it
        ::kill(child, SIGTERM);
        asked = true;
    }
    if (!asked) ::kill(pid, SIGTERM);
    reapApp(pid);
}

// One request line to the socket at `path`, and its answer line ("" when none came in 10 s).
inline std::string askSocket(const std::string& path, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "";
    }
    const std::string out = line + "\n";
    std::string answer;
    if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
}

// xdotool with these arguments; true when it succeeded.
inline bool xdotool(const std::vector<std::string>& args, double timeout = 10) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, timeout).status == 0;
}

// What a paste in another program would get: the X clipboard's text, read by xclip on this
// display (none when nothing owns the clipboard or xclip failed).
inline std::optional<std::string> xClipboard() {
    auto read = Shell::runArgv({"xclip", "-o", "-selection", "clipboard"}, std::nullopt, std::nullopt, {}, 5);
    if (read.status != 0) return std::nullopt;
    return read.out;
}

// Whether process p descends from `ancestor`.
inline bool descends(int p, int ancestor) {
    for (int hops = 0; p > 1 && hops < 32; ++hops) {
        if (p == ancestor) return true;
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string pid, name, state;
        int parent = 0;
        stat >> pid >> name >> state >> parent;
        p = parent;
    }
    return false;
}

// The main window of the application started as `started` (other windows of that title may be
// on the display: this test process's own, or another test's application).
inline std::string appWindow(int started) {
    auto found = Shell::runArgv({"xdotool", "search", "--onlyvisible", "--name", "^Tarvish$"});
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
        auto pid = Shell::runArgv({"xdotool", "getwindowpid", id});
        if (!id.empty() && descends(std::atoi(pid.out.c_str()), started)) return id;
    }
    return "";
}

// The X window id and size of the first visible window whose name matches `title`, as the X
// server has it; none when there is no such window.
struct ShownWindow {
    std::string id;
    int width = 0, height = 0;
};
inline std::optional<ShownWindow> shownWindow(const std::string& title) {
    auto found = Shell::runArgv({"xdotool", "search", "--onlyvisible", "--name", title}, std::nullopt, std::nullopt, {}, 5);
    std::string id = found.out.substr(0, found.out.find('\n'));
    if (found.status != 0 || id.empty()) return std::nullopt;
    auto geometry = Shell::runArgv({"xdotool", "getwindowgeometry", "--shell", id});
    auto value = [&](const std::string& key) {
        auto at = geometry.out.find(key + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    ShownWindow shown{id, value("WIDTH"), value("HEIGHT")};
    if (shown.width <= 0 || shown.height <= 0) return std::nullopt;
    return shown;
}

// Clicks the bottom-right pill of the visible window whose name matches `title` (the first-run
// window's Next, then Open Tarvish) as the user does: the pointer moves there and the button is
// pressed.
inline bool clickBottomRight(const std::string& title) {
    auto shown = shownWindow(title);
    if (!shown) return false;
    // The pill's middle: inside the window's 56-point side and 28-point bottom margins.
    return xdotool({"mousemove", "--window", shown->id, std::to_string(shown->width - 56 - 35),
                    std::to_string(shown->height - 28 - 20), "click", "1"});
}

}  // namespace tarvish::test
