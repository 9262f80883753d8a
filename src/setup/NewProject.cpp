/*
 * Both routes to a project end in write(): start() gets folder name, files and prompt from the
 * engine, while lorvaneBrief() parses a URL into a brief that openLorvaneBrief puts to the user
 * before writeBrief() passes it on. write() claims a directory first and fills it next;
 * remembering the project, opening its tab and recording usage come after the last file, so a
 * failed write does none of the three. Failures come back as a message, and an empty optional
 * means success. The shared state is the callback pair in alerts(), whose ask must be set before a
 * brief can become a project.
 */
#include "setup/NewProject.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/KnownProjects.hpp"
#include "core/ToolDetection.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Crypto.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"
#include "sessions/TabCommands.hpp"
#include "setup/NewProjectContext.hpp"

namespace tarvish::NewProject {
namespace {

namespace fs = std::filesystem;

constexpr const char* fallbackFolder = "new-project";
constexpr const char* somethingWrong = "Something went wrong";
constexpr unsigned projectFileMode = 0644;  // the user's own project files, like any editor's

// base64url (RFC 4648 §5), padding optional → UTF-8 text; none when it is not.
std::optional<std::string> base64urlText(std::string text) {
    // base64url differs from ordinary base64 in these two characters, so they are mapped back
    // before the shared decoder sees the text.
    for (char& c : text) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    // The outer modulo keeps a complete text unpadded: 6 characters get (4 - 2) % 4 = 2 signs, 8
    // get (4 - 0) % 4 = 0 instead of 4.
    text.append((4 - text.size() % 4) % 4, '=');
    auto bytes = Crypto::base64Decode(text);
    // With the length given, the check covers all the bytes and also rejects a NUL inside the
    // text.
    if (!bytes || !g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) return std::nullopt;
    return bytes;
}

std::string percentDecoded(const std::string& text) {
    // GLib allocates the result, hence the g_free below. It returns null for a malformed escape
    // and also for %00, so no NUL enters through decoding.
    char* d = g_uri_unescape_string(text.c_str(), nullptr);
    if (!d) return text;  // a broken escape is kept as it was typed
    std::string out = d;
    g_free(d);
    return out;
}

// What the last failed call left in errno, as the system words it.
std::string reason(int error) { return g_strerror(error); }

// The text replaces the file at `path` whole: a temporary file beside it, fsync, rename.
// Returns 0, else the errno of the failed step.
int writeFile(const std::string& path, const std::string& text) {
    // The temporary file shares the target's directory so that the rename stays within one
    // filesystem.
    std::string temp = path + ".tmp-XXXXXX";
    // The call replaces the X's inside temp itself; the unlink and rename below rely on temp then
    // holding the real name.
    int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, projectFileMode);
    if (fd < 0) return errno;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because close and unlink may overwrite it.
            int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return e;
        }
        // write may take fewer bytes than asked: if 60 of 100 go through, the next round sends the
        // remaining 40 from offset 60.
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    // Only a completely written and flushed file takes the final name, so a reader of path finds
    // the old content or the whole new one, never a part.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    return 0;
}

// A file of a template's answer lands directly inside the project folder.
bool writableName(const std::string& name) {
    // Stricter than plainName(): the rfind at position 0 refuses every name that begins with two
    // dots, "..notes" included, while ".gitignore" passes.
    return !name.empty() && name != "." && name.find('/') == std::string::npos && name.rfind("..", 0) != 0 &&
           name.find('\0') == std::string::npos;
}

std::string homeShortened(std::string path, const std::string& home) {
    // An empty home would match at every position and "/" would turn each separator into "~", so
    // both leave the path alone.
    if (home.empty() || home == "/") return path;
    for (size_t at = path.find(home); at != std::string::npos; at = path.find(home, at + 1)) path.replace(at, home.size(), "~");
    return path;
}

}  // namespace

const char* const gitignore = ".env\n.env.local\n.env*.local\nnode_modules/\n.vercel\n.DS_Store\n";

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string parent(const std::vector<std::string>& projects, const std::string& home) {
    std::map<std::string, int> counts;
    for (const auto& project : projects) {
        // Trailing slashes go first, since the parent of "/w/a/" would otherwise come out as
        // "/w/a" rather than "/w".
        std::string p = project;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        // Normalising works on the text alone: the project need not exist and symbolic links are
        // not followed. Projects /w/a, /w/b and /x/c count as /w 2 and /x 1, so /w wins.
        std::string up = fs::path(p).lexically_normal().parent_path().string();
        while (up.size() > 1 && up.back() == '/') up.pop_back();
        if (up.empty() || up == "/" || up == home) continue;
        ++counts[up];
    }
    // The map is in ascending order: the first of the highest count wins.
    const std::string* best = nullptr;
    int bestCount = 0;
    for (const auto& [path, count] : counts)
        if (count > bestCount) {
            // The pointer refers to a key inside counts, which must stay unchanged until the
            // return copies it.
            best = &path;
            bestCount = count;
        }
    return best ? *best : home + "/Documents";
}

std::string parent(const std::vector<std::string>& projects) { return parent(projects, Paths::home()); }

std::string freeFolder(const std::string& name, const std::string& parentFolder) {
    std::string candidate = parentFolder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link also counts as taken. This only
    // looks and reserves nothing; claimFolder() does the reserving.
    for (int n = 2; ::lstat(candidate.c_str(), &st) == 0; ++n) candidate = parentFolder + "/" + name + "-" + std::to_string(n);
    return candidate;
}

std::string startCommand(const std::string& prompt) {
    // The prompt's text stays out of the command line, so its quotes and dollar signs need no
    // escaping. The path is relative, so the shell has to start in the project folder, and write()
    // must have saved the file before the tab opens.
    return prompt.empty() ? "claude" : "claude \"$(cat .tarvish/prompt.md)\"";
}

int claimFolder(const std::string& wanted, std::string& made) {
    const fs::path path(wanted);
    const std::string parentFolder = path.parent_path().string(), name = path.filename().string();
    if (g_mkdir_with_parents(parentFolder.c_str(), 0755) != 0) return errno;
    made = wanted;
    // mkdir is test and reservation in one step, which a separate existence check could not be.
    // With app and app-2 present it tries app, app-2, then makes app-3.
    for (int n = 2; ::mkdir(made.c_str(), 0755) != 0; ++n) {
        // Only a taken name is worth another number; a full disk or a missing permission would
        // fail for the next one too.
        if (errno != EEXIST) return errno;
        made = parentFolder + "/" + name + "-" + std::to_string(n);
    }
    return 0;
}

std::optional<std::string> write(NewProjectContext& context, const std::string& wanted, const std::map<std::string, std::string>& files,
                                 const std::string& prompt, const std::string& usage) {
    // Preset because claimFolder() leaves it untouched when the parent can't be made, and the
    // failure message still needs a path.
    std::string folder = wanted;
    // folder is captured by reference, so the message names the folder actually claimed, such as
    // app-2, and not the one wanted.
    auto failed = [&](int error) {
        trace("new project: couldn't write in " + folder + ": " + reason(error));
        return std::optional<std::string>("Couldn't make the folder " + folder + ": " + reason(error));
    };
    if (int e = claimFolder(wanted, folder)) return failed(e);
    if (g_mkdir_with_parents((folder + "/.tarvish").c_str(), 0755) != 0) return failed(errno);
    for (const auto& [name, text] : files) {
        // A refused name is skipped without an error and the remaining files are still written.
        if (!writableName(name)) continue;
        // Stopping here leaves the folder and the files already written in place.
        if (int e = writeFile(folder + "/" + name, text)) return failed(e);
    }
    if (!prompt.empty())
        if (int e = writeFile(folder + "/.tarvish/prompt.md", prompt)) return failed(e);
    context.projects.remember(folder);
    context.tabs.newSession(folder, startCommand(prompt), {});
    context.engine.usageRecord("action_clicked", "global.new-project." + usage);
    return std::nullopt;
}

std::optional<std::string> start(NewProjectContext& context, const std::string& templateId, const JSONValue::Object& answers) {
    JSONValue answer = context.engine.startProject(templateId, JSONValue(answers));
    auto folderName = answer.stringAt("folder");
    // Only an "ok" of true counts, so an answer without one is a failure, as is one without a
    // folder name.
    if (answer.boolAt("ok") != std::optional<bool>(true) || !folderName) return answer.stringAt("error").value_or(somethingWrong);
    // The script's folder is one name inside the parent; anything that could leave it is refused.
    if (!plainName(*folderName)) {
        trace("new project: the template's folder name was refused");
        return std::string(somethingWrong);
    }
    std::map<std::string, std::string> files;
    if (const auto* members = answer["files"] ? answer["files"]->objectItems() : nullptr)
        for (const auto& [name, value] : *members) files[name] = value.string().value_or("");
    return write(context, parent(context.projects.list()) + "/" + *folderName, files, answer.stringAt("prompt").value_or(""), templateId);
}

std::vector<std::pair<std::string, std::string>> queryItems(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> items;
    size_t at = 0;
    // The bound includes size() so that an empty query also takes one pass; the last part sets at
    // to size() + 1, which ends the loop.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string part = query.substr(at, end - at);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string name = part.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
            // Decoding follows splitting, so an escaped "&" or "=" stays inside its value:
            // "a=1&&b=x%3Dy&c" gives (a, 1), (b, x=y) and (c, empty).
            items.emplace_back(percentDecoded(name), percentDecoded(value));
        }
        at = end + 1;
    }
    return items;
}

std::optional<LorvaneBrief> lorvaneBrief(const std::string& url, CoreEngine& engine) {
    constexpr std::string_view prefix = "tarvishmac://";
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t hostEnd = url.find_first_of("/?#", prefix.size());
    // The host is compared exactly, case included. A path after it is not looked at.
    if (url.substr(prefix.size(), hostEnd - prefix.size()) != "open-brief") return std::nullopt;
    const size_t q = url.find('?', prefix.size());
    if (q == std::string::npos) return std::nullopt;
    const size_t hash = url.find('#', q);
    const auto items = queryItems(url.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1));
    if (items.empty()) return std::nullopt;
    // A missing item and an empty one both give "", so the checks below treat them alike.
    auto item = [&items](std::string_view name) -> std::string {
        for (const auto& [k, v] : items)
            if (k == name) return v;
        return "";
    };
    auto claude = base64urlText(item("claude"));
    if (!claude || claude->empty()) return std::nullopt;
    // It starts as an empty text, not as none: a brief without a prompt is fine, while one whose
    // prompt can't be decoded is refused whole.
    std::optional<std::string> prompt = std::string();
    if (!item("prompt").empty()) prompt = base64urlText(item("prompt"));
    if (!prompt) return std::nullopt;
    LorvaneBrief brief;
    brief.name = item("name");
    const std::string raw = item("folder").empty() ? brief.name : item("folder");
    brief.folder = engine.projectFolder(raw);
    // The name gets joined to a parent path later, so even the engine's result must prove to be a
    // single entry.
    if (!plainName(brief.folder)) brief.folder = fallbackFolder;
    brief.templateId = item("template");
    brief.claudeMD = *claude;
    brief.prompt = *prompt;
    return brief;
}

std::string briefQuestion(const LorvaneBrief& brief) {
    return "Start " + (brief.name.empty() ? std::string("this project") : brief.name) + " from Tarvish Lorvane?";
}

std::string briefDetail(const std::string& folder, const std::string& home) {
    return "Tarvish makes the project in " + homeShortened(folder, home) + " and starts Claude Code with your brief.";
}

std::string briefUsage(const LorvaneBrief& brief) {
    return "lorvane." + (brief.templateId.empty() ? std::string("brief") : brief.templateId);
}

std::optional<std::string> writeBrief(NewProjectContext& context, const LorvaneBrief& brief, const std::string& folder) {
    return write(context, folder, {{"CLAUDE.md", brief.claudeMD}, {".gitignore", gitignore}}, brief.prompt, briefUsage(brief));
}

Alerts& alerts() {
    // Built on first use, so setting the callbacks does not depend on the order in which globals
    // are initialised.
    static Alerts a;
    return a;
}

std::function<void(NewProjectContext&, const LorvaneBrief&)> openLorvaneBrief = [](NewProjectContext& context,
                                                                                    const LorvaneBrief& brief) {
    const std::string folder = freeFolder(brief.folder, parent(context.projects.list()));
    auto& a = alerts();
    if (!a.ask) {
        trace("brief: no window to ask in; " + folder + " not made");
        return;
    }
    trace("brief: asking to make " + folder);
    // Holding the context weakly requires that a shared_ptr owns it; otherwise lock() gives null
    // and a yes makes nothing.
    std::weak_ptr<NewProjectContext> weak = context.weak_from_this();
    // The folder named in the question is only what is free now: another brief (or anything else)
    // may take it before the user answers, so the folder is made when they do, the next free
    // name if that one exists by then.
    const std::string wanted = fs::path(folder).parent_path().string() + "/" + brief.folder;
    // The brief is copied into the callback because the caller's reference may be gone by the
    // answer. Numbering restarts from the bare name: if the question showed app-2 and that is
    // taken meanwhile, app-3 is made.
    a.ask(briefQuestion(brief), briefDetail(folder, Paths::home()), [weak, brief, wanted](bool yes) {
        auto state = weak.lock();
        if (!yes) trace("brief: cancelled, nothing made");
        if (!yes || !state) return;
        if (auto message = writeBrief(*state, brief, wanted))
            if (alerts().fail) alerts().fail("Couldn't start the project", *message);
    });
};

std::vector<JSONValue> formFields(const JSONValue& card, const std::set<std::string>& ticked) {
    std::vector<JSONValue> out;
    auto fields = card["fields"];
    const auto* list = fields ? fields->arrayItems() : nullptr;
    if (!list) return out;
    for (const auto& field : *list) {
        // An element that is not an object has no extra to check, so it is kept.
        auto extra = field.isObject() ? field.stringAt("extra") : std::nullopt;
        if (extra && !ticked.count(*extra)) continue;
        out.push_back(field);
    }
    return out;
}

}  // namespace tarvish::NewProject
