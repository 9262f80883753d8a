#pragma once
// Paths names the application's folders once for the whole process. Each value is computed on
// first use (an environment variable is read then) and never changes afterwards. Any thread.
#include <string>

namespace tarvish::Paths {

const std::string& home();         // the user's home folder
const std::string& tarvishDir();   // TARVISH_DIR, else ~/.tarvish
const std::string& runDir();       // data folder + /run (sockets, flag files)
const std::string& userButtons();  // data folder + /buttons.json
const std::string& config();       // data folder + /config.json
const std::string& shots();        // data folder + /screenshots
const std::string& logFile();      // data folder + /tarvish.log
const std::string& resources();    // where tarvish-core.js and integration/ live

// Creates the data, run and screenshots folders; failures are skipped (later steps that need a
// missing folder report in their own place).
void ensure();

// The resources lookup, exposed for tests: the installed share folder, TARVISH_REPO's
// resources/, a resources/ folder holding tarvish-core.js within six folders above the
// executable, the source tree's resources/, else the executable's folder.
std::string findResources(const std::string& executablePath, const char* repoEnv);

// The path of the running executable (from /proc/self/exe).
std::string executablePath();

}  // namespace tarvish::Paths
