#pragma once
// The core script the prompt road's tests run: the shipped script followed by a small add-on
// (tests/fixtures/prompts/guests.js) for the guest, mention and room functions that later work
// adds to the script; and the road's seams (the guests' answerer, the key panel, the share
// approval) put back as they ship.
#include <filesystem>
#include <string>

#include "../TestSupport.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Paths.hpp"
#include "room/Asker.hpp"
#include "room/ShareApproval.hpp"

namespace tarvish::test {

// The shipped script followed by the test add-on, written once per test process.
inline std::string promptsScript() {
    static const std::string path = [] {
        std::string out = Paths::tarvishDir() + "/prompts-core.js";
        std::filesystem::create_directories(Paths::tarvishDir());
        writeFile(out, readFile(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js") + "\n" +
                           readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/prompts/guests.js"));
        return out;
    }();
    return path;
}

inline void resetPromptSeams() {
    Asker::answerer() = Asker::answer;
    GuestKeyAsk::panel = {};
    ShareApproval::askUser() = ShareApproval::askOnBar;
}

}  // namespace tarvish::test
