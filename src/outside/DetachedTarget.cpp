#include "outside/DetachedTarget.hpp"

#include <dirent.h>

#include <cstdlib>
#include <fstream>

#include "platform/Trace.hpp"

namespace tarvish {

namespace {

// The lowest process id whose process name (/proc/<pid>/comm) is the given one.
std::optional<pid_t> processNamed(const std::string& name) {
    std::optional<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0) continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string commName;
        if (std::getline(comm, commName) && commName == name && (!found || pid < *found)) found = static_cast<pid_t>(pid);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

DetachedTarget::Lookup DetachedTarget::lookup{
    processNamed,
    [](const std::string&) { return std::optional<std::uint32_t>(); },
    [](pid_t) { return std::optional<std::uint32_t>(); },
    [](pid_t) { return false; },
};

std::shared_ptr<DetachedTarget> DetachedTarget::find(const std::string& bundleId) {
    if (bundleId.empty() || !lookup.runningApp) return nullptr;
    auto pid = lookup.runningApp(bundleId);
    if (!pid) return nullptr;
    return std::make_shared<DetachedTarget>(bundleId, *pid);
}

std::optional<std::uint32_t> DetachedTarget::terminalWindow(const std::string& tty) {
    return lookup.terminalWindow ? lookup.terminalWindow(tty) : std::nullopt;
}

std::optional<std::uint32_t> DetachedTarget::frontWindow(pid_t pid) {
    return lookup.frontWindow ? lookup.frontWindow(pid) : std::nullopt;
}

bool DetachedTarget::isFullScreen(pid_t pid) { return lookup.isFullScreen && lookup.isFullScreen(pid); }

void DetachedTarget::typeLine(const std::string& text) {
    if (text.empty()) return;
    // Typing into outside terminals arrives with their own work; until then the line is dropped
    // and the drop is visible in the trace.
    trace("outside: no typing into " + bundleId + " yet; line dropped");
}

bool DetachedTarget::openCommand(const std::string&, const std::string&) {
    trace("outside: no outside terminal to open a command in yet");
    return false;
}

}  // namespace tarvish
