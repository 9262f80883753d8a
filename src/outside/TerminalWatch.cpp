#include "outside/TerminalWatch.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "outside/OutsideHost.hpp"
#include "core/CoreEngine.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/PaneChat.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessTable.hpp"
#include "platform/Trace.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/Tmux.hpp"
#include "sessions/TranscriptTail.hpp"

namespace tarvish {

namespace {

// The controlling terminal's device number from /proc/<pid>/stat: the seventh field, counted
// after the command name in parentheses (which may itself hold blanks and parentheses).
std::optional<unsigned long> ttyNumber(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid, pgrp, session, tty;
    if (!(rest >> state >> ppid >> pgrp >> session >> tty)) return std::nullopt;
    return std::strtoul(tty.c_str(), nullptr, 10);
}

bool isClaude(const std::string& pid) {
    std::string comm = ProcessTable::readProcFile("/proc/" + pid + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == "claude") return true;
    const std::string cmdline = ProcessTable::readProcFile("/proc/" + pid + "/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    const std::string suffix = "/claude";
    return argv0.size() >= suffix.size() && argv0.compare(argv0.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TerminalWatch::TerminalWatch(std::weak_ptr<OutsideHost> host, bool every) : host_(std::move(host)) {
    if (!every) return;
    timer_ = MainQueue::every(tickSeconds, [this] { tick(); });
}

std::optional<pid_t> TerminalWatch::claudeOn(const std::string& tty) {
    struct stat st{};
    if (!DetachedTarget::typableTty(tty) || ::stat(tty.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    // The kernel's encoding of the device number in the stat file.
    const unsigned long wanted = (major(st.st_rdev) << 8) | (minor(st.st_rdev) & 0xff) | ((minor(st.st_rdev) & ~0xffUL) << 12);
    std::optional<pid_t> found;
    for (const pid_t pid : ProcessTable::pids()) {
        const std::string name = std::to_string(pid);
        if (ttyNumber(ProcessTable::readProcFile("/proc/" + name + "/stat")) != std::optional<unsigned long>(wanted)) continue;
        if (isClaude(name) && (!found || pid < *found)) found = pid;
    }
    return found;
}

std::optional<std::string> TerminalWatch::claudeFolder(const std::string& tty) {
    auto pid = claudeOn(tty);
    if (!pid) return std::nullopt;
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(*pid) + "/cwd";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

void TerminalWatch::prune(double now) {
    for (auto it = checked_.begin(); it != checked_.end();)
        it = now - it->second >= checkAgainAfter ? checked_.erase(it) : std::next(it);
    for (auto it = attempted_.begin(); it != attempted_.end();)
        it = now - it->second >= attemptAgainAfter ? attempted_.erase(it) : std::next(it);
}

void TerminalWatch::tick() {
    auto host = host_.lock();
    if (!host || looking_) return;
    if (!Defaults::shared().getBool(terminalControlOKKey)) return;
    struct stat st{};
    if (::stat((Paths::tarvishDir() + "/hidden").c_str(), &st) == 0) return;
    prune(MainQueue::now());

    // Panes that need no look now: followed by a bar, or asked about lately.
    std::set<Tmux::PaneId> known;
    for (const auto& id : host->floatingIds())
        if (auto bar = host->floatingBar(id))
            if (auto pane = bar->paneId()) known.insert(*pane);
    for (const auto& [pane, at] : checked_) known.insert(pane);
    for (const auto& [pane, at] : attempted_) known.insert(pane);

    looking_ = true;
    std::weak_ptr<bool> alive = alive_;
    Background::run([this, alive, known] {
        std::vector<Front> fronts;
        for (const auto& socket : Tmux::socketFiles()) {
            auto front = Tmux::frontPane(socket);
            if (!front || known.count(front->id())) continue;
            Front seen{front->id(), front->tty, 0, claudeFolder(front->tty)};
            if (seen.folder) seen.server = Tmux::serverPid(socket).value_or(0);
            fronts.push_back(std::move(seen));
        }
        MainQueue::post([this, alive, fronts = std::move(fronts)] {
            if (!alive.lock()) return;
            looking_ = false;
            found(fronts);
        });
    });
}

void TerminalWatch::found(const std::vector<Front>& fronts) {
    auto host = host_.lock();
    if (!host) return;
    const double now = MainQueue::now();
    for (const auto& front : fronts) {
        const Tmux::PaneId& window = front.pane;
        // What changed while the look was under way counts.
        bool followed = false;
        for (const auto& id : host->floatingIds())
            if (auto bar = host->floatingBar(id); bar && bar->paneId() == window) followed = true;
        if (followed) continue;
        if (auto moved = host->movedAt(window); moved && now - *moved < movedQuietFor) continue;
        if (checked_.count(window) || attempted_.count(window)) continue;
        checked_[window] = now;

        if (!front.folder || front.server <= 0) continue;
        // The chat Claude Code has open in the pane; the project's newest transcript may be
        // another chat's.
        std::optional<std::string> transcript;
        if (auto chat = PaneChat::on(front.tty))
            transcript = TranscriptTail::ofChat(chat->cwd.empty() ? *front.folder : chat->cwd, chat->sessionId, host->engine());
        if (!transcript) transcript = TranscriptTail::newest(*front.folder, host->engine());
        attempted_[window] = now;
        trace("watch: claude in window " + std::to_string(window.number));
        AttachPlace place{std::make_shared<DetachedTarget>(DetachedTarget::tmuxBundle, front.server, window.socket),
                          window.number};
        host->attach(place, *front.folder, true, "auto", transcript, front.tty);
        checked_.erase(window);
    }
}

}  // namespace tarvish
