// Every headless test process gets its own data folder and settings folder before any code
// reads them (Paths and Defaults fix their locations on first use), so tests never touch the
// developer's ~/.tarvish or settings. Removed when the process ends.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/MainQueue.hpp"

namespace {

struct TestEnvironment {
    std::string root;
    TestEnvironment() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvish-tests-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        ::setenv("TARVISH_DIR", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    }
    ~TestEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

TestEnvironment environment;

}  // namespace
