#include "checks/ModeJobs.hpp"

#include <stdlib.h>

#include <filesystem>
#include <iostream>


#include "checks/ChatDiagnostics.hpp"
#include "checks/GuestCheck.hpp"
#include "checks/LogFollowCheck.hpp"
#include "checks/ModeDispatcher.hpp"
#include "platform/MainQueue.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/KeyImport.hpp"
#include "platform/ProcessMode.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/InputDraft.hpp"
#include "setup/EditorAddon.hpp"
#include "windows/GridLayout.hpp"
#include "core/Updates.hpp"
#include "windows/VoiceLines.hpp"

namespace tarvish {

namespace RoomCheckRun {

// The room check plays joins, leaves and restarts through the room files, and its launch pass
// goes over every chat of the folder as a start would. It runs on a throw-away folder so the
// user's chats are never cleared by it; the folder goes when it ends.
bool run() {
    ProcessMode::setPicturesOnly(false);  // the rules are about the real store: no picture room
    char tmpl[] = "/tmp/tarvish-check-room-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) {
        std::cout << "FAIL a throw-away folder for the room check" << std::endl;
        return false;
    }
    const std::string folder = made;
    ChatFiles::useFolder(folder + "/asked");
    const bool held = RoomStore::check() && RoomStore::checkLaunch();
    ChatFiles::useFolder("");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return held;
}

}  // namespace RoomCheckRun

namespace ModeJobs {

int playVoice(const std::string& name, std::ostream& out) {
    auto category = VoiceLines::category(name);
    if (!category) {
        std::string names;
        for (const auto& n : VoiceLines::categoryNames()) names += (names.empty() ? "" : "|") + n;
        out << "usage: Tarvish --play-voice <" << names << ">" << std::endl;
        return 2;
    }
    const double length = VoiceLines::play(*category);
    if (length > 0) {
        out << "playing " << name << std::endl;
        // The clip plays on GStreamer's threads; its end comes through the main loop.
        MainQueue::runUntil([] { return false; }, length + 0.3);
        return 0;
    }
    auto folders = VoiceLines::folders();
    out << "no recording found for " << name << " (looked in " << (folders.empty() ? "?" : folders.front()) << ")"
        << std::endl;
    return 1;
}

void registerAll() {
    using Rules = std::vector<std::string> (*)();
    auto check = [](const char* flag, Rules rules) {
        ModeDispatcher::registerJob(flag, [rules](const ModeCall&) -> ModeResult { return rules(); });
    };
    check("--check-keystore", &GuestKeys::selfCheck);
    check("--check-editor-addon", &EditorAddon::selfCheck);
    check("--check-updates", &UpdateRules::selfCheck);
    check("--check-guests", &GuestCheck::selfCheck);
    check("--check-draft", &InputDraft::selfCheck);
    check("--check-grid", &GridLayout::selfCheck);
    ModeDispatcher::registerJob("--check-room", [](const ModeCall&) -> ModeResult { return RoomCheckRun::run(); });
    ModeDispatcher::registerJob("--show-room", [](const ModeCall& c) -> ModeResult {
        ProcessMode::setPicturesOnly(false);  // the user's real room files are read
        const std::string key = c.after().value_or("");
        auto& rooms = RoomStore::shared();
        std::cout << "events: " << rooms.events(key).size() << "\n";
        std::string list = "[";
        for (const auto& m : rooms.room(key)) list += (list.size() > 1 ? ", \"" : "\"") + m + "\"";
        std::cout << "room: " << list << "]" << std::endl;
        return std::monostate{};
    });
    ModeDispatcher::registerJob("--mention-sample", [](const ModeCall& c) -> ModeResult {
        ProcessMode::setPicturesOnly(false);  // the real wording of the core script, no picture stand-ins
        return ChatDiagnostics::mentionSample(c.after() == "claude");
    });
    ModeDispatcher::registerJob("--show-merge", [](const ModeCall& c) -> ModeResult {
        ProcessMode::setPicturesOnly(false);  // the user's real transcript and answers are read
        ChatDiagnostics::showMerge(c.after(1).value_or(""), c.after(2).value_or(""), std::cout);
        return std::monostate{};
    });
    ModeDispatcher::registerJob("--check-share", [](const ModeCall&) -> ModeResult { return ShareStore::shared().check(); });
    ModeDispatcher::registerJob("--import-key", [](const ModeCall& c) -> ModeResult {
        // The real key store is written: this job is no picture run.
        ProcessMode::setPicturesOnly(false);
        return KeyImport::run(c.after().value_or(""), c.input, std::cout);
    });
    ModeDispatcher::registerJob("--play-voice", [](const ModeCall& c) -> ModeResult { return playVoice(c.after().value_or(""), std::cout); });
    ModeDispatcher::registerJob("--check-log-follow",
                                [](const ModeCall& c) -> ModeResult { return LogFollowCheck::run(c.after()); });
}

}  // namespace ModeJobs
}  // namespace tarvish
