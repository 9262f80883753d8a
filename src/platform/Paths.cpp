#include "platform/Paths.hpp"

#include <glib.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tarvish::Paths {
namespace fs = std::filesystem;

namespace {

bool hasCoreScript(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "tarvish-core.js", ec);
}

std::string computeHome() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return g_get_home_dir();
}

}  // namespace

const std::string& home() {
    static const std::string v = computeHome();
    return v;
}

const std::string& tarvishDir() {
    static const std::string v = [] {
        if (const char* d = std::getenv("TARVISH_DIR")) return std::string(d);
        return home() + "/.tarvish";
    }();
    return v;
}

const std::string& runDir() {
    static const std::string v = tarvishDir() + "/run";
    return v;
}
const std::string& userButtons() {
    static const std::string v = tarvishDir() + "/buttons.json";
    return v;
}
const std::string& config() {
    static const std::string v = tarvishDir() + "/config.json";
    return v;
}
const std::string& shots() {
    static const std::string v = tarvishDir() + "/screenshots";
    return v;
}
const std::string& logFile() {
    static const std::string v = tarvishDir() + "/tarvish.log";
    return v;
}

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string findResources(const std::string& exe, const char* repoEnv) {
    std::error_code ec;
    fs::path exeDir = exe.empty() ? fs::path() : fs::weakly_canonical(fs::path(exe), ec).parent_path();
    // 1. An installed copy: <prefix>/bin/tarvish-app with <prefix>/share/tarvish/resources.
    if (!exeDir.empty()) {
        fs::path installed = exeDir.parent_path() / "share" / "tarvish" / "resources";
        if (hasCoreScript(installed)) return installed.string();
    }
    // 2. A development checkout named by TARVISH_REPO, taken without checking.
    if (repoEnv) return (fs::path(repoEnv) / "resources").string();
    // 3. resources/ beside the executable or up to five folders above it.
    fs::path dir = exeDir;
    for (int i = 0; i < 6 && !dir.empty(); ++i) {
        if (hasCoreScript(dir / "resources")) return (dir / "resources").string();
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    // 4. The source tree this binary was built from.
#ifdef TARVISH_SOURCE_RESOURCES
    if (hasCoreScript(TARVISH_SOURCE_RESOURCES)) return TARVISH_SOURCE_RESOURCES;
#endif
    return exeDir.string();
}

const std::string& resources() {
    static const std::string v = findResources(executablePath(), std::getenv("TARVISH_REPO"));
    return v;
}

void ensure() {
    std::error_code ec;
    // Made 0700 before anything goes in: the data folder holds the guests' keys in sealed files
    // beside their sealing key when there is no keyring, so its permissions are what protects
    // them. A folder left wider by an earlier run is tightened, when it is this user's.
    ::mkdir(tarvishDir().c_str(), 0700);
    for (const auto* dir : {&tarvishDir(), &runDir(), &shots()}) {
        fs::create_directories(*dir, ec);
    }
    struct stat st {};
    if (::stat(tarvishDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        ::chmod(tarvishDir().c_str(), 0700);
    // The run folder holds the hook socket: only this user may enter it.
    ::chmod(runDir().c_str(), 0700);
}

}  // namespace tarvish::Paths
