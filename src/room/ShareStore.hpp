#pragma once
// ShareStore keeps what was shared with guests in each chat. This is the part the central state
// and the socket need; the sharing work fills in making parts, the per-chat files and the
// approvals. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "platform/TarvishError.hpp"
#include "room/SharedPart.hpp"

namespace tarvish {

class CoreEngine;
class Session;

class ShareStore {
public:
    static ShareStore& shared();

    struct File {
        int turn = 0;
        std::vector<SharedPart> shares;
    };
    File load(const std::string& chatKey) const;
    void save(const std::string& chatKey, File file);
    // Adds one part to the chat's shares.
    void add(const std::string& chatKey, SharedPart part);
    // Moves on every change of any chat's shares.
    Published<int> changes{0};
    // Sample parts shown instead of the saved ones while the process draws pictures.
    static std::optional<std::vector<SharedPart>> picture;

    // A path as an action holds it → the file and its path relative to the project, or a
    // refusal sentence. Relative paths are tried against the project folder, then against the
    // current folder when that is absolute; links are resolved before the tests; the core
    // script's sharePathCheck decides which kinds of file stay private. Refusals: "Only files
    // inside the project can be shared.", "That's a folder: share one file.", "No file <path>
    // in the project.", or the script's reason ("That file can't be shared." when it gives none).
    struct Resolved {
        std::string file;      // absolute, links resolved
        std::string relative;  // relative to the project folder
    };
    Result<Resolved> resolve(const std::string& path, const std::string& root, const std::optional<std::string>& cwd,
                             CoreEngine& engine);
    bool check();
    // The shared text that goes with a guest's prompt in this chat; "" while nothing is shared
    // (the sharing work fills it in).
    std::string block(const std::string& chatKey, const std::string& guest) const;

    // Builds the part to share from a project file (optionally lines "a-b" of it) or a text:
    // the part, or the reason it cannot be shared (one sentence).
    struct Request {
        std::string by, to, root;
        std::optional<std::string> cwd, path, lines, text, note;
        int turn = 0;
    };
    Result<SharedPart> make(const Request& request, CoreEngine& engine);

private:
    std::map<std::string, File> files_;
};

namespace ShareApproval {
// Asks the user whether Claude may share the part; done gets the JSON answer text: after the
// user approved, the part is stored in the chat's shares and the answer is {"status":"shared"},
// else {"status":"declined"}.
void claude(Session& session, const std::string& chatKey, const SharedPart& part,
            std::function<void(std::string)> done);
// The question to the user; decide(true) approves. The sharing work sets it; until then nobody
// can approve and every share is declined.
using Dialog = std::function<void(Session& session, const SharedPart& part, std::function<void(bool)> decide)>;
extern Dialog dialog;
}

}  // namespace tarvish
