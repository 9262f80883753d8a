#include "sessions/DetachedTarget.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/ProcessTable.hpp"
#include "platform/Shell.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish {

namespace {

// How long the pane may take to show the typed text before Enter goes anyway, and the pause
// after it shows: an Enter that comes amid the keystrokes is taken as part of a paste.
constexpr auto showLimit = std::chrono::seconds(3);
constexpr auto beforeEnter = std::chrono::milliseconds(150);
constexpr auto screenPoll = std::chrono::milliseconds(40);
// The most text one tmux command carries: well under tmux's 16 KB message, also when a piece is
// all semicolons, each of which goes as a three-byte argument.
constexpr size_t pieceBytes = 4096;

// The lowest process id whose process name (/proc/<pid>/comm) is the given one.
std::optional<pid_t> processNamed(const std::string& name) {
    std::optional<pid_t> found;
    for (const pid_t pid : ProcessTable::pids()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string commName;
        if (std::getline(comm, commName) && commName == name && (!found || pid < *found)) found = pid;
    }
    return found;
}

std::optional<std::string> socketOfPid(pid_t pid) {
    for (const auto& socket : Tmux::liveSockets())
        if (Tmux::serverPid(socket) == std::optional<pid_t>(pid)) return socket;
    return std::nullopt;
}

// The text without blanks, for finding what was typed on a screen that wraps it.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') out += c;
    return out;
}

// The last few characters of what was typed, as the pane shows them once they arrived.
std::string endOf(const std::string& line) {
    const std::string all = squeezed(line);
    const size_t chars = Text::count(all);
    const size_t keep = 12;
    if (chars <= keep) return all;
    // The cut falls between characters, never inside one.
    const std::string head = Text::prefix(all, chars - keep);
    return all.substr(head.size());
}

// tmux reads an argument that ends in ";" as the end of a command: such a piece's trailing
// semicolons go as keys by their code instead.
std::pair<std::string, size_t> splitSemicolons(const std::string& text) {
    size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == ';') ++n;
    return {text.substr(0, text.size() - n), n};
}

// The text in pieces of at most `most` bytes, each cut between two characters: tmux refuses a
// command longer than its message size (16 KB) as "command too long".
std::vector<std::string> pieces(const std::string& text, size_t most) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.size(), at + most);
        // Back to the start of a character when the cut falls inside one.
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string firstLine(const std::string& text) {
    std::string line = Text::trim(text);
    const size_t nl = line.find('\n');
    return nl == std::string::npos ? line : line.substr(0, nl);
}

// Types into the pane on tty of the server; the trace line's ending ("ok" or why not).
std::string typeInto(const std::string& socket, const std::string& tty, const std::string& line) {
    std::optional<std::uint32_t> number;
    auto panes = Tmux::run(socket, {"list-panes", "-a", "-F", "#{pane_id}\t#{pane_tty}"});
    if (panes.status != 0) return "FAILED " + std::to_string(panes.status) + " " + firstLine(panes.err);
    std::istringstream in(panes.out);
    for (std::string row; std::getline(in, row);) {
        const size_t tab = row.find('\t');
        if (tab != std::string::npos && row.substr(tab + 1) == tty) number = Tmux::paneNumber(row.substr(0, tab));
    }
    if (!number) return "FAILED 1 no pane on " + tty;
    const std::string pane = "%" + std::to_string(*number);

    // One command per piece, in order; Enter goes once, after the last.
    for (const auto& piece : pieces(line, pieceBytes)) {
        auto [text, semicolons] = splitSemicolons(piece);
        if (!text.empty()) {
            auto sent = Tmux::run(socket, {"send-keys", "-t", pane, "-l", "--", text});
            if (sent.status != 0) return "FAILED " + std::to_string(sent.status) + " " + firstLine(sent.err);
        }
        if (semicolons > 0) {
            std::vector<std::string> args{"send-keys", "-t", pane, "-H"};
            for (size_t i = 0; i < semicolons; ++i) args.push_back("3b");
            auto sent = Tmux::run(socket, args);
            if (sent.status != 0) return "FAILED " + std::to_string(sent.status) + " " + firstLine(sent.err);
        }
    }

    const std::string end = endOf(line);
    const auto deadline = std::chrono::steady_clock::now() + showLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string shown;
        for (const auto& row : Tmux::paneRows(socket, *number)) shown += squeezed(row);
        if (shown.find(end) != std::string::npos) break;
        std::this_thread::sleep_for(screenPoll);
    }
    std::this_thread::sleep_for(beforeEnter);
    auto enter = Tmux::run(socket, {"send-keys", "-t", pane, "Enter"});
    if (enter.status != 0) return "FAILED " + std::to_string(enter.status) + " " + firstLine(enter.err);
    return "ok";
}

}  // namespace

const DetachedTarget::Lookup& DetachedTarget::standardLookup() {
    static const Lookup standard{
        [](const std::string& bundleId, const std::optional<std::string>& tty) -> std::optional<Server> {
            if (bundleId != tmuxBundle) {
                auto pid = processNamed(bundleId);
                if (!pid) return std::nullopt;
                return Server{*pid, {}};
            }
            if (!tty) return std::nullopt;
            auto pane = Tmux::paneOfTty(*tty);
            if (!pane) return std::nullopt;
            auto pid = Tmux::serverPid(pane->socket);
            if (!pid) return std::nullopt;
            return Server{*pid, pane->socket};
        },
        [](const std::string& tty) -> std::optional<std::uint32_t> {
            if (!typableTty(tty)) return std::nullopt;
            auto sockets = Tmux::liveSockets();
            if (!sockets.empty()) Defaults::shared().set(terminalControlOKKey, JSONValue(true));
            auto pane = Tmux::paneOfTty(tty);
            if (!pane) return std::nullopt;
            return pane->number;
        },
        [](pid_t pid) -> std::optional<std::uint32_t> {
            auto socket = socketOfPid(pid);
            if (!socket) return std::nullopt;
            auto pane = Tmux::frontPane(*socket);
            if (!pane) return std::nullopt;
            return pane->number;
        },
        [](pid_t) { return false; },
        nullptr,
    };
    return standard;
}

DetachedTarget::Lookup DetachedTarget::lookup = DetachedTarget::standardLookup();

std::shared_ptr<DetachedTarget> DetachedTarget::find(const std::string& bundleId, const std::optional<std::string>& tty) {
    if (bundleId.empty() || !lookup.runningApp) return nullptr;
    auto server = lookup.runningApp(bundleId, tty);
    if (!server) return nullptr;
    return std::make_shared<DetachedTarget>(bundleId, server->pid, server->socket);
}

std::optional<std::uint32_t> DetachedTarget::terminalWindow(const std::string& tty) {
    return lookup.terminalWindow ? lookup.terminalWindow(tty) : std::nullopt;
}

std::optional<std::uint32_t> DetachedTarget::frontWindow(pid_t pid) {
    return lookup.frontWindow ? lookup.frontWindow(pid) : std::nullopt;
}

bool DetachedTarget::isFullScreen(pid_t pid) { return lookup.isFullScreen && lookup.isFullScreen(pid); }

bool DetachedTarget::typableTty(const std::string& tty) {
    static const std::regex pts("^/dev/pts/[0-9]+$");
    return std::regex_match(tty, pts);
}

std::string DetachedTarget::typable(const std::string& line) {
    const std::string valid = Text::validUtf8(line);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n') ++i;  // CR LF is one break
            out += ' ';
        } else if (c < 0x20 || c == 0x7f) {
            continue;
        } else if (c == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9f) {
            ++i;  // U+0080..U+009F
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void DetachedTarget::typeLine(const std::string& line, Done done) {
    auto answer = [&done](std::optional<std::string> failure) {
        if (done) done(failure);
    };
    if (bundleId != tmuxBundle) return answer(std::string(onlyTmux));
    if (!tty || !typableTty(*tty)) return answer(std::string(typingFailed));
    const std::string text = typable(line);
    if (Text::trim(text).empty()) return answer(std::nullopt);
    if (lookup.handed) lookup.handed(*this, text);
    queue_.push_back({text, std::move(done)});
    if (!typing_) typeNext();
}

void DetachedTarget::typeNext() {
    if (queue_.empty()) {
        typing_ = false;
        return;
    }
    typing_ = true;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    std::weak_ptr<DetachedTarget> weak = weak_from_this();
    const std::string socketPath = socket;
    const std::string device = *tty;
    auto done = std::make_shared<Done>(std::move(next.done));
    Background::run([weak, socketPath, device, line = std::move(next.line), done] {
        const std::string outcome =
            socketPath.empty() ? std::string("FAILED 1 no tmux server") : typeInto(socketPath, device, line);
        trace("typed to claude tty=" + device + " chars=" + std::to_string(Text::count(line)) + " " + outcome);
        MainQueue::post([weak, outcome, done] {
            if (*done) (*done)(outcome == "ok" ? std::nullopt : std::optional<std::string>(typingFailed));
            if (auto self = weak.lock()) self->typeNext();
        });
    });
}

std::optional<std::uint32_t> DetachedTarget::pane() const {
    if (socket.empty() || !tty) return std::nullopt;
    auto answer = Tmux::run(socket, {"list-panes", "-a", "-F", "#{pane_id}\t#{pane_tty}"});
    if (answer.status != 0) return std::nullopt;
    std::istringstream in(answer.out);
    for (std::string row; std::getline(in, row);) {
        const size_t tab = row.find('\t');
        if (tab != std::string::npos && row.substr(tab + 1) == *tty) return Tmux::paneNumber(row.substr(0, tab));
    }
    return std::nullopt;
}

bool DetachedTarget::serverAlive() const { return !socket.empty() && Tmux::serverPid(socket).has_value(); }

bool DetachedTarget::paneExists(std::uint32_t number) const {
    return !socket.empty() && Tmux::paneExists(socket, number);
}

std::vector<std::string> DetachedTarget::screen() const {
    auto number = pane();
    return number ? Tmux::paneRows(socket, *number) : std::vector<std::string>{};
}

void DetachedTarget::show() const {
    // Off the main thread: a server that does not answer holds each call for up to its limit.
    Background::run([self = shared_from_this()] {
        auto number = self->pane();
        if (!number) return;
        const std::string id = "%" + std::to_string(*number);
        Tmux::run(self->socket, {"select-window", "-t", id});
        Tmux::run(self->socket, {"select-pane", "-t", id});
        Tmux::run(self->socket, {"switch-client", "-t", id});
    });
}

bool DetachedTarget::openCommand(const std::string& command, const std::string& cwd) const {
    struct stat st{};
    if (cwd.empty() || ::stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto number = pane();
    if (!number) return false;
    auto session = Tmux::run(socket, {"display-message", "-p", "-t", "%" + std::to_string(*number), "#{session_id}"});
    const std::string sessionId = Text::trim(session.out);
    if (session.status != 0 || sessionId.empty()) return false;
    const std::string shell = Shell::loginShell();
    const std::string line = command + "; exec " + Shell::quote(shell) + " -l";
    auto opened = Tmux::run(socket, {"new-window", "-t", sessionId + ":", "-c", cwd, "--", shell, "-lc", line});
    return opened.status == 0;
}

}  // namespace tarvish
