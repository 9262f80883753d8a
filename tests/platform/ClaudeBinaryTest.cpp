// Where `claude` is found, over the home-folder layouts that npm, nvm, the native installer and a
// PATH set only in ~/.profile leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "../TestSupport.hpp"
#include "platform/ClaudeBinary.hpp"

namespace tarvish {
namespace {

using test::TempDir;
using test::writeFile;

void executable(const std::string& path) {
    writeFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
}

bool machineHasClaude() {
    for (const char* p : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude",
                          "/home/linuxbrew/.linuxbrew/bin/claude"})
        if (::access(p, F_OK) == 0) return true;
    return false;
}

TEST(ClaudeBinary, HomeLayouts) {
    if (machineHasClaude()) GTEST_SKIP() << "Claude Code is installed system-wide on this machine";
    struct Case {
        const char* name;
        std::function<void(const std::string& home)> lay;
        const char* expected;  // relative to the home; empty: none
        std::string path = "";   // the application's PATH, relative to the home
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, ""},
        {"native installer", [](const std::string& h) { executable(h + "/.local/bin/claude"); }, ".local/bin/claude"},
        {"the first place wins",
         [](const std::string& h) {
             executable(h + "/.npm-global/bin/claude");
             executable(h + "/.claude/local/claude");
         },
         ".claude/local/claude"},
        {"two nvm versions: the newer wins",
         [](const std::string& h) {
             executable(h + "/.nvm/versions/node/v9.11.2/bin/claude");
             executable(h + "/.nvm/versions/node/v20.11.1/bin/claude");
             executable(h + "/.nvm/versions/node/v18.20.4/bin/claude");
         },
         ".nvm/versions/node/v20.11.1/bin/claude"},
        {"a folder and a file that cannot run are skipped",
         [](const std::string& h) {
             std::filesystem::create_directories(h + "/.local/bin/claude");
             writeFile(h + "/.claude/local/claude", "not a program");
             executable(h + "/.bun/bin/claude");
         },
         ".bun/bin/claude"},
        {"volta before bun",
         [](const std::string& h) {
             executable(h + "/.bun/bin/claude");
             executable(h + "/.volta/bin/claude");
         },
         ".volta/bin/claude"},
        {"the application's PATH", [](const std::string& h) { executable(h + "/tools/claude"); }, "tools/claude",
         "tools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        c.lay(home.path());
        ClaudeSearch search;
        search.home = home.path();
        search.path = c.path.empty() ? "/nonexistent" : home.path() + "/" + c.path + ":/nonexistent";
        auto found = ClaudeBinary::find(search);
        if (std::string(c.expected).empty()) EXPECT_FALSE(found) << *found;
        else EXPECT_EQ(found, home.path() + "/" + c.expected);
    }

    // NVM_DIR and NPM_CONFIG_PREFIX point elsewhere.
    TempDir home, nvm, npm;
    executable(nvm.path() + "/versions/node/v22.1.0/bin/claude");
    ClaudeSearch search{home.path(), std::nullopt, nvm.path(), "", std::nullopt};
    EXPECT_EQ(ClaudeBinary::find(search), nvm.path() + "/versions/node/v22.1.0/bin/claude");
    executable(npm.path() + "/bin/claude");
    search.npmPrefix = npm.path();
    EXPECT_EQ(ClaudeBinary::find(search), npm.path() + "/bin/claude");
}

TEST(ClaudeBinary, PathOnlyInProfileIsFoundAfterTheLoginShellIsAsked) {
    if (machineHasClaude()) GTEST_SKIP() << "Claude Code is installed system-wide on this machine";
    TempDir home;
    executable(home / "tools/claude");
    writeFile(home / ".profile", "PATH=\"$HOME/tools:$PATH\"\nexport PATH\necho 'Welcome back'\n");
    ClaudeBinary::forgetLoginShellAnswer();
    ClaudeSearch search = ClaudeSearch::current(home.path());
    search.path = "/nonexistent";
    // Before the look-up only files are looked at: nothing is found and nothing is started.
    EXPECT_FALSE(ClaudeBinary::find(search));

    std::thread background([&] { ClaudeBinary::askLoginShell(home.path()); });
    background.join();
    search.loginShell = ClaudeBinary::loginShellAnswer();
    EXPECT_EQ(ClaudeBinary::find(search), home / "tools/claude");

    // A shell that knows no claude leaves no answer behind.
    TempDir bare;
    ClaudeBinary::askLoginShell(bare.path());
    EXPECT_FALSE(ClaudeBinary::loginShellAnswer());
    ClaudeBinary::forgetLoginShellAnswer();
}

}  // namespace
}  // namespace tarvish
