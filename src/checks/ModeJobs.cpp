#include "checks/ModeJobs.hpp"

#include <iostream>

#include "app/AppState.hpp"

#include "checks/LogFollowCheck.hpp"
#include "checks/ModeDispatcher.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/KeyImport.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/InputDraft.hpp"
#include "setup/EditorAddon.hpp"
#include "windows/GridLayout.hpp"
#include "windows/Updates.hpp"

namespace tarvish::ModeJobs {

void registerAll() {
    using Rules = std::vector<std::string> (*)();
    auto check = [](const char* flag, Rules rules) {
        ModeDispatcher::registerJob(flag, [rules](const ModeCall&) -> ModeResult { return rules(); });
    };
    check("--check-keystore", &GuestKeys::selfCheck);
    check("--check-editor-addon", &EditorAddon::selfCheck);
    check("--check-updates", &UpdateRules::selfCheck);
    check("--check-guests", &GuestAPI::selfCheck);
    check("--check-draft", &InputDraft::selfCheck);
    check("--check-grid", &GridLayout::selfCheck);
    ModeDispatcher::registerJob("--check-room", [](const ModeCall&) -> ModeResult {
        return RoomStore::shared().check() && RoomStore::shared().checkLaunch();
    });
    ModeDispatcher::registerJob("--check-share", [](const ModeCall&) -> ModeResult { return ShareStore::shared().check(); });
    ModeDispatcher::registerJob("--import-key", [](const ModeCall& c) -> ModeResult {
        // The real key store is written: this job is no picture run.
        AppState::picture = false;
        return KeyImport::run(c.after().value_or(""), c.input, std::cout);
    });
    ModeDispatcher::registerJob("--check-log-follow",
                                [](const ModeCall& c) -> ModeResult { return LogFollowCheck::run(c.after()); });
}

}  // namespace tarvish::ModeJobs
