#include "platform/Paths.hpp"
#include "platform/Trace.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "../TestSupport.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {
// The test environment points TARVISH_DIR at a temporary folder for the whole process.
const std::string& dataDir() {
    static const std::string dir = std::getenv("TARVISH_DIR");
    return dir;
}
}  // namespace

TEST(Paths, EverythingLivesUnderTarvishDir) {
    const auto& dir = dataDir();
    Paths::ensure();
    EXPECT_EQ(Paths::tarvishDir(), dir);
    for (const auto* p : {&Paths::runDir(), &Paths::shots()}) {
        EXPECT_EQ(p->rfind(dir, 0), 0u) << *p;
        EXPECT_TRUE(fs::is_directory(*p)) << *p;
    }
    EXPECT_EQ(Paths::config(), dir + "/config.json");
    EXPECT_EQ(Paths::userButtons(), dir + "/buttons.json");
    auto perms = fs::status(Paths::runDir()).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(Paths, ResourcesLookupOrder) {
    test::TempDir root;
    // <root>/a/b/c/tarvish-app with resources/ two levels up.
    test::writeFile(root / "a/resources/tarvish-core.js", "var Tarvish={};");
    test::writeFile(root / "a/b/c/tarvish-app", "");
    EXPECT_EQ(Paths::findResources(root / "a/b/c/tarvish-app", nullptr), root / "a/resources");
    // TARVISH_REPO wins over the walk up, unchecked.
    EXPECT_EQ(Paths::findResources(root / "a/b/c/tarvish-app", "/nowhere"), "/nowhere/resources");
    // An installed share folder wins over TARVISH_REPO.
    test::writeFile(root / "p/share/tarvish/resources/tarvish-core.js", "");
    test::writeFile(root / "p/bin/tarvish-app", "");
    EXPECT_EQ(Paths::findResources(root / "p/bin/tarvish-app", "/nowhere"), root / "p/share/tarvish/resources");
}

TEST(Trace, LinesAreDatedWholeAndRecreated) {
    dataDir();
    Paths::ensure();
    fs::remove(Paths::logFile());
    trace("first line");
    std::string log = test::readFile(Paths::logFile());
    ASSERT_EQ(log.size(), std::string("2025-01-31T12:34:56Z first line\n").size());
    EXPECT_EQ(log[10], 'T');
    EXPECT_EQ(log.substr(19), "Z first line\n");

    EXPECT_EQ(fs::status(Paths::logFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Many threads at once: every line arrives whole.
    fs::remove(Paths::logFile());
    std::vector<std::thread> threads;
    const std::string payload(300, 'x');
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) trace(payload);
        });
    for (auto& t : threads) t.join();
    std::istringstream lines(test::readFile(Paths::logFile()));
    int count = 0, broken = 0;
    for (std::string line; std::getline(lines, line); ++count) broken += line.substr(21) != payload;
    EXPECT_EQ(count, 8000);
    EXPECT_EQ(broken, 0);
}

TEST(Trace, LargeLogIsRotatedKeepingOnePreviousFile) {
    Paths::ensure();
    fs::remove(Paths::logFile() + ".1");
    test::writeFile(Paths::logFile(), std::string(5 * 1024 * 1024, 'o') + "\n");
    trace("crosses the limit");
    ASSERT_TRUE(fs::exists(Paths::logFile() + ".1"));
    EXPECT_GT(fs::file_size(Paths::logFile() + ".1"), 5u * 1024 * 1024);
    trace("after rotation");
    EXPECT_NE(test::readFile(Paths::logFile()).find("after rotation"), std::string::npos);
    EXPECT_LT(fs::file_size(Paths::logFile()), 1024u);
}

TEST(Trace, StaleSocketsOfGoneProcessesAreRemoved) {
    dataDir();
    Paths::ensure();
    // A process id that is certainly gone: a child that has been reaped.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string run = Paths::runDir() + "/";
    std::string own = "mac-" + std::to_string(getpid()) + ".sock";
    std::string stale = "mac-" + std::to_string(gone) + ".sock";
    for (const auto& name : {own, stale, std::string("mac-abc.sock"), std::string("other.sock")})
        test::writeFile(run + name, "");
    cleanStaleSockets();
    EXPECT_FALSE(fs::exists(run + stale));
    EXPECT_TRUE(fs::exists(run + own));
    EXPECT_TRUE(fs::exists(run + "mac-abc.sock"));
    EXPECT_TRUE(fs::exists(run + "other.sock"));
    // This process's own socket path above is a plain file: a socket test later in the same
    // process could not bind there.
    for (const auto& name : {own, std::string("mac-abc.sock"), std::string("other.sock")}) fs::remove(run + name);
}
