// Every headless test process gets its own data folder, settings folder and applications folder
// before any code reads them (Paths, Defaults and GLib fix their locations on first use), so
// tests never touch the developer's home, ~/.tarvish, settings or desktop applications. Removed when the process ends.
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
        // Desktop applications and their defaults come from here (tests put recorders there).
        ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
        // A home of its own: login shells the tests start read no personal start-up files (which
        // can be slow, or wait on each other's locks), and nothing is written into the real home.
        std::filesystem::create_directories(root + "/home");
        // tmux servers started by tests keep their sockets here, and only those are found.
        std::filesystem::create_directories(root + "/tmux");
        ::setenv("TMUX_TMPDIR", (root + "/tmux").c_str(), 1);
        ::unsetenv("TMUX");
        ::unsetenv("TMUX_PANE");
        ::setenv("HOME", (root + "/home").c_str(), 1);
    }
    ~TestEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

TestEnvironment environment;

}  // namespace
