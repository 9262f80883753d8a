// Building the part to share: naming the receiver, finding the file inside the project, reading
// it safely, cutting its lines or the snippet, and refusing whatever may not leave the machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>

#include "core/CoreEngine.hpp"
#include "platform/Privacy.hpp"
#include "platform/Text.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"

namespace tarvish {

namespace {

constexpr const char* noReceiver = "Share with a guest (chatgpt, grok, gemini, a Claude model) or room.";
constexpr const char* nothingGiven = "Give a file (--file) or a snippet (--text).";
constexpr const char* cannotShare = "That file can't be shared.";
constexpr const char* outside = "Only files inside the project can be shared.";
constexpr const char* folder = "That's a folder: share one file.";
constexpr const char* badLines = "Lines look like 10-80.";
constexpr const char* unchecked = "Couldn't check it for secrets, so it isn't shared.";

std::string couldNotRead(const std::string& path) { return "Couldn't read " + path + "."; }

// The script's answer, with "undefined" (no such function, or it threw) as no answer.
std::string script(CoreEngine& engine, std::string_view name, const std::vector<CoreEngine::Arg>& args) {
    std::string text = engine.string(name, args);
    return text == "undefined" ? std::string() : text;
}

// The core script's verdict on a path: none when it may be shared. An answer that is missing or
// not JSON refuses too: a broken check must not let an environment file through.
std::optional<std::string> pathRefusal(const std::string& path, CoreEngine& engine) {
    auto answer = JSONValue::parse(script(engine, "sharePathCheck", {path}));
    if (!answer || !answer->isObject()) return std::string(cannotShare);
    if (answer->boolAt("ok") == true) return std::nullopt;
    auto reason = answer->stringAt("reason");
    return reason && !reason->empty() ? *reason : std::string(cannotShare);
}

bool exists(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// A JSON number as a whole number, the fraction dropped; none past the integer range.
std::optional<long long> whole(const std::optional<double>& n) {
    if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(std::trunc(*n));
}

// Where the descriptor really points.
std::string descriptorPath(int fd) {
    char buf[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Every shape of key the native side knows, whatever the script says: a secret must not leave
// because the script missed it.
std::string floorKind(const std::string& text) {
    if (Asker::withoutSecrets(text) == text) return "";
    return text.find("PRIVATE KEY-----") != std::string::npos ? "a private key" : "an API key";
}

}  // namespace

std::string ShareStore::receiver(const std::string& to, CoreEngine& engine) {
    std::string word = Text::trimBlanks(to);
    const auto first = word.find_first_not_of('@');
    word = first == std::string::npos ? "" : word.substr(first, word.find_last_not_of('@') - first + 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "room") return word;
    if (word.empty()) return "";
    auto answer = JSONValue::parse(script(engine, "guestMentions", {"@" + word}));
    auto list = answer && answer->isObject() ? (*answer)["guests"] : std::nullopt;
    const auto* guests = list ? list->arrayItems() : nullptr;
    if (!guests || guests->empty() || !guests->front().string()) return "";
    auto canonical = RoomStore::canonical({*guests->front().string()});
    return canonical.empty() ? std::string() : canonical.front();
}

std::optional<std::string> ShareStore::secretIn(const std::string& text, CoreEngine& engine) {
    const std::string said = engine.string("shareSecret", {text});
    if (said == "undefined") return std::nullopt;
    if (!said.empty()) return said;
    return floorKind(text);
}

Result<ShareStore::Resolved> ShareStore::resolve(const std::string& pathIn, const std::string& root,
                                                 const std::optional<std::string>& cwd, CoreEngine& engine) {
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
        if (!exists(real, st)) continue;
        if (project.empty() || project == "/" || real.rfind(project + "/", 0) != 0) return TarvishError(outside);
        if (S_ISDIR(st.st_mode)) return TarvishError(folder);
        std::string relative = real.substr(project.size() + 1);
        if (auto refusal = pathRefusal(relative, engine)) return TarvishError(*refusal);
        return Resolved{real, std::move(relative)};
    }
    return TarvishError("No file " + path + " in the project.");
}

Result<std::string> ShareStore::read(const Resolved& resolved, const std::string& root) {
    const std::string refusal = couldNotRead(resolved.relative);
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

Result<SharedPart> ShareStore::make(const Request& r, CoreEngine& engine) {
    SharedPart part;
    part.to = receiver(r.to, engine);
    if (part.to.empty()) return TarvishError(noReceiver);
    part.id = Text::newUuid();
    part.by = r.by;
    part.turn = r.turn;
    if (r.note)
        if (std::string note = Text::trim(*r.note); !note.empty()) part.note = std::move(note);
    part.at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    if (r.path && !r.path->empty()) {
        auto found = resolve(*r.path, r.root, r.cwd, engine);
        if (!found.ok()) return found.error();
        auto bytes = read(*found, r.root);
        if (!bytes.ok()) return bytes.error();
        if (bytes->find('\0') != std::string::npos) return TarvishError(found->relative + " isn't text.");
        const std::string text = Text::validUtf8(*bytes);
        std::string range = "null";
        if (r.lines && !r.lines->empty()) {
            range = engine.string("shareLines", {*r.lines});
            if (range == "null") return TarvishError(badLines);
            if (range == "undefined") range.clear();
        }
        auto cut = JSONValue::parse(script(engine, "shareCut", {text, range}));
        if (!cut || !cut->isObject()) return TarvishError(couldNotRead(found->relative));
        part.from = whole(cut->numberAt("from"));
        part.to_line = whole(cut->numberAt("to"));
        part.cut = whole(cut->numberAt("cut"));
        part.text = cut->stringAt("text").value_or("");
        part.path = found->relative;
    } else {
        if (!r.text || Text::trim(*r.text).empty()) return TarvishError(nothingGiven);
        part.text = *r.text;
        if (auto cut = JSONValue::parse(script(engine, "shareCutText", {*r.text})); cut && cut->isObject()) {
            if (auto t = cut->stringAt("text")) part.text = *t;
            part.cut = whole(cut->numberAt("cut"));
        }
    }
    auto secret = secretIn(part.text + "\n" + part.note.value_or(""), engine);
    if (!secret) return TarvishError(unchecked);
    if (!secret->empty())
        return TarvishError("That looks like it holds " + *secret + ": it's never shared. Share the code without it.");
    return part;
}

}  // namespace tarvish
