#include "room/ShareStore.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "app/AppState.hpp"
#include "app/Privacy.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

ShareStore& ShareStore::shared() {
    static ShareStore store;
    return store;
}

ShareStore::File ShareStore::load(const std::string& chatKey) const {
    auto found = files_.find(chatKey);
    return found == files_.end() ? File{} : found->second;
}

std::optional<std::vector<SharedPart>> ShareStore::picture;

void ShareStore::add(const std::string& chatKey, SharedPart part) {
    File file = load(chatKey);
    file.shares.push_back(std::move(part));
    save(chatKey, std::move(file));
}

void ShareStore::save(const std::string& chatKey, File file) {
    files_[chatKey] = std::move(file);
    changes.set(changes.get() + 1);
}

namespace {

// The core script's verdict on a path relative to the project: nothing when it may be shared.
std::optional<std::string> pathRefusal(const std::string& relative, CoreEngine& engine) {
    auto answer = JSONValue::parse(engine.string("sharePathCheck", {relative}));
    if (answer && answer->boolAt("ok") == true) return std::nullopt;
    std::string reason = answer ? answer->stringOr("reason") : "";
    return reason.empty() ? std::string("That file can't be shared.") : reason;
}

}  // namespace

Result<ShareStore::Resolved> ShareStore::resolve(const std::string& pathIn, const std::string& root,
                                                 const std::optional<std::string>& cwd, CoreEngine& engine) {
    std::string path = Text::trim(pathIn);
    bool absolute = !path.empty() && path[0] == '/';
    if (!absolute)
        if (auto refusal = pathRefusal(path, engine)) return TarvishError(*refusal);
    std::vector<std::string> candidates;
    if (absolute) {
        candidates.push_back(path);
    } else {
        candidates.push_back(root + "/" + path);
        if (cwd && !cwd->empty() && (*cwd)[0] == '/') candidates.push_back(*cwd + "/" + path);
    }
    const std::string project = Privacy::resolve(root);
    for (const auto& candidate : candidates) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0) continue;
        std::string real = Privacy::resolve(candidate);
        if (project.empty() || real == project || !Privacy::inside(real, project))
            return TarvishError("Only files inside the project can be shared.");
        if (S_ISDIR(st.st_mode)) return TarvishError("That's a folder: share one file.");
        std::string relative = real.substr(project.size() + (project == "/" ? 0 : 1));
        if (auto refusal = pathRefusal(relative, engine)) return TarvishError(*refusal);
        return Resolved{real, relative};
    }
    return TarvishError("No file " + path + " in the project.");
}

bool ShareStore::check() { return false; }  // the sharing rules are not built yet

std::string ShareStore::block(const std::string&, const std::string&) const { return ""; }

namespace {

constexpr std::uintmax_t largestSharedFile = 512 * 1024;

// Lines "a-b" (or "a") of the text, 1-based and inclusive; none when the range is not usable.
std::optional<std::string> cutLines(const std::string& text, const std::string& range) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    std::istringstream in(range);
    if (!(in >> from) || from == 0) return std::nullopt;
    if (in >> dash) {
        if (dash != '-' || !(in >> to) || to < from) return std::nullopt;
    } else {
        to = from;
    }
    std::istringstream lines(text);
    std::string line, out;
    for (unsigned long n = 1; std::getline(lines, line) && n <= to; ++n)
        if (n >= from) out += line + "\n";
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

Result<SharedPart> ShareStore::make(const Request& r, CoreEngine& engine) {
    SharedPart part;
    part.by = r.by;
    part.to = r.to;
    part.lines = r.lines;
    part.note = r.note.value_or("");
    part.turn = r.turn;
    if (r.to.empty()) return TarvishError("Say who to share with (--to a guest, or room).");
    const std::string path = r.path ? Text::trim(*r.path) : std::string();
    if (path.empty()) {
        const std::string text = r.text ? Text::trim(*r.text) : std::string();
        if (text.empty()) return TarvishError("Nothing to share: name a file or give a text.");
        part.text = text;
    } else {
        auto found = resolve(path, r.root, r.cwd, engine);
        if (!found.ok()) return found.error();
        struct stat st {};
        if (::stat(found->file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uintmax_t>(st.st_size) > largestSharedFile)
            return TarvishError("That file is too large to share.");
        std::ifstream in(found->file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string text = bytes.str();
        if (!Text::isValidUtf8(text) || text.find('\0') != std::string::npos) return TarvishError("That file isn't text.");
        if (r.lines && !r.lines->empty()) {
            auto cut = cutLines(text, *r.lines);
            if (!cut) return TarvishError("Those lines aren't in the file.");
            text = *cut;
        }
        part.path = found->relative;
        part.text = std::move(text);
    }
    const std::string secret = engine.string("shareSecret", {part.text});
    if (!secret.empty() && secret != "undefined") return TarvishError("It holds " + secret + ", so it isn't shared.");
    return part;
}

namespace ShareApproval {

Dialog dialog;

namespace {
constexpr const char* declinedMessage = "The user chose not to share it. Don't paste it into the chat instead.";
}

void claude(Session& session, const std::string& chatKey, const SharedPart& part, std::function<void(std::string)> done) {
    std::weak_ptr<AppState> weak = session.app;
    auto decide = [weak, chatKey, part, done = std::move(done)](bool approved) {
        if (!approved) {
            trace("share declined (Claude's) to=" + part.to);
            done(JSONValue::object({{"status", "declined"}, {"message", declinedMessage}}).json());
            return;
        }
        auto file = ShareStore::shared().load(chatKey);
        file.shares.push_back(part);
        ShareStore::shared().save(chatKey, std::move(file));
        trace("share approved by=claude to=" + part.to);
        std::string said;
        if (auto state = weak.lock()) {
            JSONValue shared = JSONValue::object({{"to", part.to}, {"path", part.path}, {"lines", part.lines.value_or("")}});
            said = state->engine().string("shareSaid", {shared.json()});
        }
        if (said.empty() || said == "undefined") said = "Shared with " + part.to + ".";
        done(JSONValue::object({{"status", "shared"}, {"message", said}}).json());
    };
    // Nobody can approve until the sharing work lands its dialog: a share is then declined, as
    // the user's refusal would be.
    if (dialog) dialog(session, part, std::move(decide));
    else decide(false);
}

}  // namespace ShareApproval
}  // namespace tarvish
