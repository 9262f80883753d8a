#include "room/ShareStore.hpp"

#include <sys/stat.h>

#include <vector>

#include "app/AppState.hpp"
#include "app/Privacy.hpp"
#include "core/CoreEngine.hpp"
#include "core/JSONValue.hpp"
#include "platform/Text.hpp"

namespace tarvish {

ShareStore& ShareStore::shared() {
    static ShareStore store;
    return store;
}

ShareStore::File ShareStore::load(const std::string& chatKey) const {
    auto found = files_.find(chatKey);
    return found == files_.end() ? File{} : found->second;
}

void ShareStore::save(const std::string& chatKey, File file) { files_[chatKey] = std::move(file); }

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

namespace ShareApproval {

// Nobody can approve until the sharing work lands: every share is declined, as the user's
// refusal would be.
void claude(Session&, const std::string&, const SharedPart& part, std::function<void(std::string)> done) {
    AppState::trace("share declined (Claude's) to=" + part.to);
    done(JSONValue::object({{"status", "declined"},
                            {"message", "The user chose not to share it. Don't paste it into the chat instead."}})
             .json());
}

}  // namespace ShareApproval
}  // namespace tarvish
