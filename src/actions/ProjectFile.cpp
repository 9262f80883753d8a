// Finding a file inside the project by the privacy rule's resolved paths and the core script's
// path check, and reading it so that a file swapped after it was found is not read.
#include "actions/ProjectFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "core/CoreEngine.hpp"
#include "platform/Privacy.hpp"
#include "platform/Text.hpp"

namespace tarvish::ProjectFile {

namespace {

constexpr const char* cannotShare = "That file can't be shared.";
constexpr const char* outside = "Only files inside the project can be shared.";
constexpr const char* folder = "That's a folder: share one file.";

// The core script's verdict on a path: none when it may be shared. An answer that is missing or
// not JSON refuses too: a broken check must not let an environment file through.
std::optional<std::string> pathRefusal(const std::string& path, CoreEngine& engine) {
    std::string text = engine.string("sharePathCheck", {path});
    if (text == "undefined") text.clear();  // no such function, or it threw
    auto answer = JSONValue::parse(text);
    if (!answer || !answer->isObject()) return std::string(cannotShare);
    if (answer->boolAt("ok") == true) return std::nullopt;
    auto reason = answer->stringAt("reason");
    return reason && !reason->empty() ? *reason : std::string(cannotShare);
}

// Where the descriptor really points.
std::string descriptorPath(int fd) {
    char buf[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Result<Resolved> resolve(const std::string& pathIn, const std::string& root, const std::optional<std::string>& cwd,
                         CoreEngine& engine) {
    const std::string project = Privacy::resolve(root);
    const std::string path = Text::trim(pathIn);
    const bool absolute = !path.empty() && path[0] == '/';
    if (!absolute)
        if (auto refusal = pathRefusal(path, engine)) return TarvishError(*refusal);
    std::vector<std::string> candidates;
    if (absolute) {
        candidates.push_back(path);
    } else {
        candidates.push_back(root + "/" + path);
        if (cwd && !cwd->empty() && (*cwd)[0] == '/') candidates.push_back(*cwd + "/" + path);
    }
    for (const auto& candidate : candidates) {
        const std::string real = Privacy::resolve(candidate);
        struct stat st {};
        if (::stat(real.c_str(), &st) != 0) continue;
        if (project.empty() || project == "/" || real.rfind(project + "/", 0) != 0) return TarvishError(outside);
        if (S_ISDIR(st.st_mode)) return TarvishError(folder);
        std::string relative = real.substr(project.size() + 1);
        if (auto refusal = pathRefusal(relative, engine)) return TarvishError(*refusal);
        return Resolved{real, std::move(relative)};
    }
    return TarvishError("No file " + path + " in the project.");
}

Result<std::string> read(const Resolved& resolved, const std::string& root) {
    const std::string refusal = "Couldn't read " + resolved.relative + ".";
    // No link at the end and no waiting on a pipe: the file must still be the one resolved.
    const int fd = ::open(resolved.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return TarvishError(refusal);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > largestFile)
        return TarvishError(refusal);
    // A folder on the way swapped for a link between the resolving and now moves the file.
    const std::string project = Privacy::resolve(root);
    const std::string real = descriptorPath(fd);
    if (real != resolved.file || real.rfind(project + "/", 0) != 0) return TarvishError(refusal);
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return TarvishError(refusal);
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        if (bytes.size() > largestFile) return TarvishError(refusal);
    }
    return bytes;
}

}  // namespace tarvish::ProjectFile
