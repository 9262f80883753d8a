#include "app/HookInstall.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "platform/Trace.hpp"

namespace tarvish::HookInstall {
namespace {

namespace fs = std::filesystem;

struct HookRow {
    std::string_view event;
    std::string_view subcommand;
};
// Claude Code's hook events and the tool subcommand each one runs, in the order written. Stop
// carries the turn's last reply (what the bar offers from it, the "Claude is done" notice) and
// SubagentStop a finished helper agent (the activity monitor); both are plain notices.
constexpr std::array<HookRow, 7> hookTable{{
    {"SessionStart", "hook-start"},
    {"SessionEnd", "hook-end"},
    {"UserPromptSubmit", "hook-context"},
    {"PostToolUse", "hook-context"},
    {"PreToolUse", "hook-gate"},
    {"Stop", "hook-notice"},
    {"SubagentStop", "hook-notice"},
}};

// The subcommand of a hook-stop group that older versions wrote under Stop; such groups go, and
// Stop gets this version's notice group.
constexpr std::string_view oldStopMarker = "tarvish' hook-stop";

std::string toolLinkPath(const Places& p) { return p.home + "/.local/bin/tarvish"; }
std::string shippedTool(const Places& p) { return p.resources + "/integration/bin/tarvish"; }
std::string shippedCommandFile(const Places& p) { return p.resources + "/integration/claude-commands/tarvish.md"; }

// A list whose every element is an object, else none.
std::optional<JSONValue::Array> objectList(const std::optional<JSONValue>& value) {
    if (!value || !value->isArray()) return std::nullopt;
    for (const auto& e : *value->arrayItems())
        if (!e.isObject()) return std::nullopt;
    return *value->arrayItems();
}

bool commandContains(const JSONValue& hook, std::string_view needle) {
    auto command = hook.stringAt("command");
    return command && command->find(needle) != std::string::npos;
}

bool groupHasHook(const JSONValue& group, std::string_view needle) {
    auto hooks = group["hooks"];
    if (!hooks || !hooks->isArray()) return false;
    for (const auto& h : *hooks->arrayItems())
        if (commandContains(h, needle)) return true;
    return false;
}

// Our hooks in the group get the time-out when they have none.
JSONValue withTimeouts(const JSONValue& group, std::string_view needle) {
    auto hooks = group["hooks"];
    if (!hooks || !hooks->isArray()) return group;
    JSONValue::Array out;
    bool changed = false;
    for (const auto& h : *hooks->arrayItems()) {
        if (h.isObject() && commandContains(h, needle) && !h.numberAt("timeout")) {
            out.push_back(h.with("timeout", hookTimeoutSeconds));
            changed = true;
        } else {
            out.push_back(h);
        }
    }
    return changed ? group.with("hooks", JSONValue(std::move(out))) : group;
}


bool sameBytes(const std::string& a, const std::string& b) {
    auto ra = AtomicFile::read(a), rb = AtomicFile::read(b);
    return ra.state == AtomicFile::ReadState::ok && rb.state == AtomicFile::ReadState::ok && ra.bytes == rb.bytes;
}

// A link of ours points at the shipped tool of this or of another copy of the application (every
// copy ships it as integration/bin/tarvish, so a link left by an older or moved copy counts even
// when its target is gone), or at a file with the shipped tool's bytes.
bool isOurLink(const std::string& link, const Places& places) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return false;
    constexpr std::string_view shippedSuffix = "/integration/bin/tarvish";
    const std::string text = target.string();
    if (text.size() >= shippedSuffix.size() &&
        text.compare(text.size() - shippedSuffix.size(), shippedSuffix.size(), shippedSuffix) == 0)
        return true;
    return sameBytes(link, shippedTool(places));
}

// The settings file itself; a link to it (kept in a dotfiles folder, say) is followed, so
// that the link stays and its target gets the new text.
std::string settingsTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    return path;
}

unsigned existingMode(const std::string& path, unsigned fallback) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fallback;
    return st.st_mode & 07777;
}

Status copyCommandFile(const Places& places) {
    std::string folder = places.home + "/.claude/commands";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string target = folder + "/tarvish.md";
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        trace("install: " + target + " is a folder; left as it is");
        return TarvishError("~/.claude/commands/tarvish.md is a folder, so it was left as it is.");
    }
    auto shipped = AtomicFile::read(shippedCommandFile(places));
    if (shipped.state != AtomicFile::ReadState::ok) {
        trace("install: slash-command file missing at " + shippedCommandFile(places));
        return TarvishError("The slash-command file is missing from Tarvish.");
    }
    return AtomicFile::write(target, shipped.bytes, 0644);
}

}  // namespace

Places defaultPlaces() { return Places{Paths::home(), Paths::resources()}; }

std::string hookCommand(const std::string& home, const std::string& subcommand) {
    return Shell::quote(home + "/.local/bin/tarvish") + " " + subcommand;
}

JSONValue withHooks(const JSONValue& settings, const std::string& home) {
    JSONValue hooks = JSONValue::object();
    if (auto h = settings["hooks"]; h && h->isObject()) hooks = *h;

    // Groups of the old hook-stop integration leave Stop; an emptied Stop goes away.
    if (!hooks.objectItems()->empty()) {
        if (auto stop = objectList(hooks["Stop"])) {
            JSONValue::Array kept;
            for (const auto& group : *stop)
                if (!groupHasHook(group, oldStopMarker)) kept.push_back(group);
            JSONValue::Object members = *hooks.objectItems();
            if (kept.empty()) members.erase("Stop");
            else members.insert_or_assign("Stop", JSONValue(std::move(kept)));
            hooks = JSONValue(std::move(members));
        }
    }

    for (const auto& row : hookTable) {
        const std::string needle = "tarvish' " + std::string(row.subcommand);
        JSONValue::Array list = objectList(hooks[row.event]).value_or(JSONValue::Array{});
        bool ours = false;
        for (auto& group : list) {
            if (groupHasHook(group, needle)) {
                ours = true;
                group = withTimeouts(group, needle);
            }
        }
        if (!ours) {
            JSONValue hook = JSONValue::object({{"type", "command"},
                                                {"command", hookCommand(home, std::string(row.subcommand))},
                                                {"timeout", hookTimeoutSeconds}});
            list.push_back(JSONValue::object({{"hooks", JSONValue::array({hook})}}));
        }
        hooks = hooks.with(std::string(row.event), JSONValue(std::move(list)));
    }
    return settings.isObject() ? settings.with("hooks", hooks) : JSONValue::object({{"hooks", hooks}});
}

bool installClaudeHooks(const Places& places) {
    const std::string path = places.home + "/.claude/settings.json";
    auto read = AtomicFile::read(path);
    JSONValue settings = JSONValue::object();
    if (read.state == AtomicFile::ReadState::ok) {
        if (auto parsed = JSONValue::parse(read.bytes); parsed && parsed->isObject()) settings = *parsed;
    }
    // A file that exists but gave no members (unreadable, not JSON, empty) is never written
    // over: it may hold what the user wants back.
    if (read.state != AtomicFile::ReadState::missing && settings.objectItems()->empty()) {
        trace("install: Claude Code settings unreadable or empty; hooks not written");
        return false;
    }
    std::string text = withHooks(settings, places.home).pretty(2);
    if (text == "null") return false;
    std::string target = settingsTarget(path);
    Status written = AtomicFile::write(target, text + "\n", existingMode(target, 0600));
    if (!written) {
        trace("install: couldn't write " + target);
        return false;
    }
    return true;
}

Status linkTool(const Places& places) {
    const std::string link = toolLinkPath(places);
    std::error_code ec;
    fs::create_directories(places.home + "/.local/bin", ec);

    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        // Only our own link or copy of the tool is replaced; a folder, someone else's program
        // or someone else's link stays.
        const bool ours = S_ISLNK(st.st_mode) ? isOurLink(link, places)
                                               : S_ISREG(st.st_mode) && sameBytes(link, shippedTool(places));
        if (!ours) {
            trace("install: " + link + " is not ours; left as it is");
            return TarvishError(S_ISDIR(st.st_mode)
                                    ? "~/.local/bin/tarvish is a folder, so it was left as it is."
                                    : "~/.local/bin/tarvish is another program, so it was left as it is.");
        }
    }
    // A new link under a temporary name takes the old one's place in one step.
    std::string temporary = link + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(shippedTool(places).c_str(), temporary.c_str()) != 0) {
        int err = errno;
        trace("install: symlink " + link + " failed: " + std::strerror(err));
        return TarvishError(std::string("Couldn't link the command: ") + std::strerror(err) + ".");
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        trace("install: rename to " + link + " failed: " + std::strerror(err));
        return TarvishError(std::string("Couldn't link the command: ") + std::strerror(err) + ".");
    }
    return okStatus();
}

bool installTerminalSetup(const Places& places) {
    Status linked = linkTool(places);
    Status copied = copyCommandFile(places);
    if (!copied) return false;
    if (!linked) return false;
    return installClaudeHooks(places);
}

Alert installCommand(const std::string& pathVariable, const Places& places) {
    Status linked = linkTool(places);
    if (!linked) return Alert{false, "Couldn't install the command", linked.error().message};
    const std::string binFolder = places.home + "/.local/bin";
    // PATH entries split at ":"; an entry must be the folder exactly (no trailing "/").
    bool onPath = false;
    std::string_view path = pathVariable;
    for (std::size_t start = 0;;) {
        std::size_t colon = path.find(':', start);
        std::size_t end = colon == std::string_view::npos ? path.size() : colon;
        if (path.substr(start, end - start) == binFolder) onPath = true;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return Alert{true, "Type \u201ctarvish\u201d in any terminal",
                 onPath ? "Tarvish will appear under that window and start Claude Code with it."
                        : "Installed in ~/.local/bin. If your terminal says \u201ccommand not found\u201d, add "
                          "~/.local/bin to your PATH."};
}

}  // namespace tarvish::HookInstall
