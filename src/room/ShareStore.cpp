#include "room/ShareStore.hpp"

#include "app/AppState.hpp"
#include "core/JSONValue.hpp"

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

Result<ShareStore::Resolved> ShareStore::resolve(const std::string&, const std::string&,
                                                 const std::optional<std::string>&) {
    return TarvishError("That file can't be shared.");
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
