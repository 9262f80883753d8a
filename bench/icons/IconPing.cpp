// The hook socket's answer time while the phone's session list finds a project's icon in a
// hostile folder. Boots the headless central state with its real socket (inert neighbours, data
// in a folder of this run) and turns its GLib main loop as the application does. The project
// holds 5,000 files in fifty folders, a FIFO named "apple-touch-icon.png", a folder holding a
// link to itself, a 30 MB "logo.svg" and, as the one image to decode, a 1.9 MB "icon.svg" that
// declares itself 30,000 pixels square.
//
// A client thread pings the socket every 5 ms: for a second with no tab open, for a second while
// a tab opens in the project, then while that tab is listed and the sessions message is built
// four times a second (the phone link builds it once a second), until that message carries the
// icon and half a second more. It prints the worst, median and 99th-percentile answer of each
// phase and how long the icon took. Target: the worst ping while the icon is found under 50 ms.
//
// Run by bench/icon-ping (make bench). Prints; never fails on a missed target.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/HeadlessState.hpp"
#include "app/AppPhoneContext.hpp"
#include "core/BarModel.hpp"
#include "phone/PhoneSessions.hpp"
#include "sessions/Session.hpp"

namespace {

using namespace tarvish;
using bench::Clock;

constexpr double targetWorstMs = 50;
constexpr auto pingEvery = std::chrono::milliseconds(5);
constexpr auto idlePhase = std::chrono::seconds(1);
constexpr auto afterIcon = std::chrono::milliseconds(500);
constexpr auto longestWait = std::chrono::seconds(60);
constexpr double sessionsEvery = 0.25;  // seconds

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An SVG of about `bytes` bytes, `side` pixels square, drawn as rows of small rectangles.
std::string svg(std::size_t bytes, int side) {
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(side) + "\" height=\"" +
                      std::to_string(side) + "\">\n";
    for (int n = 0; out.size() < bytes; ++n) {
        const int x = (n * 37) % side, y = (n * 91) % side;
        out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"300\" height=\"300\" fill=\"#" + (n % 2 ? "4F7BFF" : "FFD27A") + "\"/>\n";
    }
    return out + "</svg>\n";
}

void makeProject(const std::string& project) {
    namespace fs = std::filesystem;
    fs::create_directories(project);
    for (int d = 0; d < 50; ++d) {
        char name[16];
        std::snprintf(name, sizeof name, "src%02d", d);
        fs::create_directories(project + "/" + name);
        for (int f = 0; f < 100; ++f) writeFile(project + "/" + name + "/f" + std::to_string(f) + ".txt", "x");
    }
    ::mkfifo((project + "/apple-touch-icon.png").c_str(), 0600);
    fs::create_directories(project + "/loop");
    fs::create_directory_symlink(project + "/loop", project + "/loop/again");
    writeFile(project + "/logo.svg", svg(30u * 1000 * 1000, 30000));
    writeFile(project + "/icon.svg", svg(1900u * 1000, 30000));
}

struct Pings {
    std::vector<double> ms;
    void run(const std::string& socket, const std::function<bool()>& more) {
        while (more()) {
            const auto start = Clock::now();
            const std::string answer = bench::ping(socket);
            const auto took = Clock::now() - start;
            if (!answer.empty()) ms.push_back(bench::micros(took) / 1000.0);
            std::this_thread::sleep_until(start + pingEvery);
        }
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    void print(const char* phase) const {
        std::printf("  %-34s %5zu pings   median %6.2f ms   p99 %6.2f ms   worst %6.2f ms\n", phase, ms.size(),
                    bench::percentile(ms, 0.5), bench::percentile(ms, 0.99), worst());
    }
};

bool carriesIcon(const JSONValue& message) {
    for (const char* list : {"list", "projects"})
        if (auto entries = message[list]; entries && entries->arrayItems())
            for (const auto& e : *entries->arrayItems())
                if (!e.stringOr("icon").empty()) return true;
    return false;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string root = bench::makeRunHome();
    if (root.empty()) return 1;
    const std::string project = root + "/project";
    makeProject(project);

    std::atomic<bool> iconKnown{false};
    std::atomic<double> iconSeconds{0};
    std::atomic<bool> stop{false};
    Pings idle, opening, finding;
    Timer builds;
    int code = bench::withHeadlessState("tarvish_icon_bench", [](AppState&) {}, [&](AppState& app, const std::string& socket) {
        auto began = Clock::now();
        idle.run(socket, [&] { return Clock::now() - began < idlePhase; });

        // The tab opens on the main thread (a shell starts in it); a second later its sessions
        // message is built there again and again, as the phone link does, while the pings go on.
        std::atomic<bool> opened{false};
        std::string id;
        MainQueue::post([&] {
            id = app.newSession(project, std::nullopt)->id;
            opened = true;
        });
        began = Clock::now();
        opening.run(socket, [&] { return !opened || Clock::now() - began < idlePhase; });

        const auto asked = Clock::now();
        MainQueue::post([&, asked] {
            builds = MainQueue::every(sessionsEvery, [&app, &iconKnown, &iconSeconds, &stop, id, asked] {
                if (iconKnown || stop) return;
                // Claude at work in the tab, so that the session list shows it (no Claude runs
                // here; the tab's own bar would say otherwise).
                BarModel bar;
                bar.claudeActive = true;
                app.bars.setEntry(id, bar);
                if (carriesIcon(PhoneSessions::sessionsMessage(*appPhoneContext(app.shared_from_this())))) {
                    iconSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
                    iconKnown = true;
                }
            });
        });
        std::optional<Clock::time_point> knownAt;
        finding.run(socket, [&] {
            const auto now = Clock::now();
            if (iconKnown && !knownAt) knownAt = now;
            if (knownAt) return now - *knownAt < afterIcon;
            return now - asked < longestWait;
        });
        stop = true;  // the main loop may turn once more while the state shuts down
    });
    builds.cancel();

    std::printf("hook socket pings every 5 ms while a project's icon is found (5,000 files, a FIFO, a link loop,\n"
                "a 30 MB SVG, a 1.9 MB SVG of 30,000 px to decode)\n");
    idle.print("no tab open");
    opening.print("a tab opens");
    finding.print("while the icon is found");
    if (iconKnown)
        std::printf("  the sessions message carried the icon after %.2f s\n", iconSeconds.load());
    else
        std::printf("  the sessions message carried no icon within %lld s\n",
                    static_cast<long long>(longestWait.count()));
    const double worst = finding.worst();
    std::printf("  worst ping while the icon is found: %.2f ms (target < %.0f ms: %s)\n", worst, targetWorstMs,
                worst < targetWorstMs && iconKnown ? "met" : "NOT met");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
