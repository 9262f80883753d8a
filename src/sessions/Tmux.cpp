/*
 * Finds the user's tmux servers through their sockets and asks them about panes by running the
 * tmux command. Each query goes through run, and the answer is split into lines and tab-separated
 * fields that are checked before use. Looking up a pane by terminal goes from the socket files to
 * the servers that answer, and then to each one's pane list. No state is kept between calls, so an
 * answer holds only for the moment it was given; a failed call comes back as an empty result or
 * false.
 */
#include "sessions/Tmux.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tarvish::Tmux {

namespace {

// An empty field in the middle is kept, but one at the end is lost: "a\tb\t" gives two fields.
// Callers compare the count, so such a line is skipped.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
}

// The newline that ends the text adds no extra line, while blank lines within it are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Compares whole items of the comma-separated list, so a longer flag that merely contains the name
// does not match.
bool hasFlag(const std::string& flags, const std::string& flag) {
    std::istringstream in(flags);
    std::string one;
    while (std::getline(in, one, ','))
        if (one == flag) return true;
    return false;
}

}  // namespace

// An unset or empty TMUX_TMPDIR means /tmp. Trailing slashes are dropped, so "/run/x//" gives
// "/run/x/tmux-1000" for user 1000.
std::string socketFolder() {
    const char* dir = std::getenv("TMUX_TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/tmux-" + std::to_string(::getuid());
}

ShellResult run(const std::string& socket, const std::vector<std::string>& args) {
    // -S is an option of tmux itself and must stand before the command in args.
    std::vector<std::string> argv{"tmux", "-S", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, callLimit);
}

std::vector<std::string> socketFiles() {
    std::vector<std::string> found;
    const std::string folder = socketFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat st{};
        // lstat does not follow links, so a symbolic link to a socket is left out, as are "." and
        // "..".
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
        found.push_back(path);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the search in paneOfTty try servers in the same
    // order each time.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> liveSockets() {
    // A socket whose server has ended stays behind until someone removes it: only one that
    // answers counts.
    std::vector<std::string> live;
    for (const auto& path : socketFiles())
        if (serverPid(path)) live.push_back(path);
    return live;
}

std::optional<pid_t> serverPid(const std::string& socket) {
    auto answer = run(socket, {"display-message", "-p", "#{pid}"});
    if (answer.status != 0) return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(answer.out.c_str(), &end, 10);
    // No digits at all leaves end at the start. The newline after the number is ignored.
    if (end == answer.out.c_str() || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

std::optional<std::uint32_t> paneNumber(const std::string& id) {
    // Eleven characters are '%' and ten digits, the length of UINT32_MAX, so strtoull cannot
    // overflow and the range check below catches "%9999999999".
    if (id.size() < 2 || id[0] != '%' || id.size() > 11) return std::nullopt;
    // Needed because strtoull would accept leading spaces or a sign.
    if (!std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const unsigned long long n = std::strtoull(id.c_str() + 1, nullptr, 10);
    if (n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

namespace {

std::optional<Pane> paneIn(const std::string& socket, const std::string& tty) {
    auto answer = run(socket, {"list-panes", "-a", "-F", "#{pane_id}\t#{pane_tty}"});
    if (answer.status != 0) return std::nullopt;
    for (const auto& line : lines(answer.out)) {
        auto f = fields(line);
        if (f.size() != 2 || f[1] != tty) continue;
        if (auto n = paneNumber(f[0])) return Pane{socket, *n, tty};
    }
    return std::nullopt;
}

}  // namespace

// The first server in sorted order that has the terminal wins.
std::optional<Pane> paneOfTty(const std::string& tty) {
    for (const auto& socket : liveSockets())
        if (auto pane = paneIn(socket, tty)) return pane;
    return std::nullopt;
}

std::optional<Pane> paneOnServer(const std::string& socket, const std::string& tty) {
    struct stat st{};
    // Applies the tests of socketFiles to a path given from outside, before tmux is run on it.
    if (socket.empty() || socket[0] != '/' || ::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::getuid())
        return std::nullopt;
    return paneIn(socket, tty);
}

// Prefers the first client flagged as focused, whatever its activity; otherwise the most recent
// activity wins, and a tie keeps the earlier line. With %1 at activity 100 and %2 focused at 90
// the answer is %2; without the flag it is %1.
std::optional<Pane> frontPane(const std::string& socket) {
    auto answer = run(socket, {"list-clients", "-F", "#{client_flags}\t#{client_activity}\t#{pane_id}\t#{pane_tty}"});
    if (answer.status != 0) return std::nullopt;
    std::optional<Pane> focused, latest;
    long long latestActivity = -1;
    for (const auto& line : lines(answer.out)) {
        auto f = fields(line);
        if (f.size() != 4) continue;
        auto n = paneNumber(f[2]);
        if (!n) continue;
        Pane pane{socket, *n, f[3]};
        if (hasFlag(f[0], "focused") && !focused) focused = pane;
        const long long activity = std::atoll(f[1].c_str());
        if (activity > latestActivity) {
            latestActivity = activity;
            latest = pane;
        }
    }
    return focused ? focused : latest;
}

// The whole line must match, so %1 is not found in %12. False can also mean that the call failed.
bool paneExists(const std::string& socket, std::uint32_t number) {
    auto answer = run(socket, {"list-panes", "-a", "-F", "#{pane_id}"});
    if (answer.status != 0) return false;
    const std::string id = "%" + std::to_string(number);
    for (const auto& line : lines(answer.out))
        if (line == id) return true;
    return false;
}

std::vector<std::string> paneRows(const std::string& socket, std::uint32_t number) {
    auto answer = run(socket, {"capture-pane", "-p", "-e", "-t", "%" + std::to_string(number)});
    if (answer.status != 0) return {};
    // Escapes go before the split, so one that spans a newline cannot leave a piece of itself in a
    // row.
    return lines(withoutEscapes(answer.out));
}

// Each branch leaves i on the last byte of the sequence and the loop steps past it. In "ESC[1mhi"
// j stops at the 'm', index 3, and copying resumes at 'h'. An unfinished sequence runs to the end
// of the text and is dropped.
std::string withoutEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) break;
        const char kind = text[i + 1];
        if (kind == '[') {  // CSI: parameters and intermediates, then one final byte
            size_t j = i + 2;
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
            i = j;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {  // strings: up to BEL or ST
            size_t j = i + 2;
            while (j < text.size() && text[j] != '\x07' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\'))
                ++j;
            // ST is two bytes, so i moves on to its backslash; BEL is one.
            i = j < text.size() && text[j] == '\x1b' ? j + 1 : j;
        } else {  // intermediates (a character set's designation), then one final byte
            // For "ESC ( B" j passes the '(' and stops at 'B'; for "ESC 7" it stops at once.
            size_t j = i + 1;
            while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2f) ++j;
            i = j;
        }
    }
    return out;
}

}  // namespace tarvish::Tmux
