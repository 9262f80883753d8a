// Reading files that someone else controls, over real hostile files: a FIFO with no writer, a
// link to /dev/zero, links out of the folder, a file over the cap.
#include "platform/SafeFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "../TestSupport.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

TEST(SafeFile, HostileFilesAreRefusedAtOnce) {
    test::TempDir dir;
    constexpr std::size_t cap = 1000;
    test::writeFile(dir / "small", "hello");
    test::writeFile(dir / "exact", std::string(cap, 'x'));
    test::writeFile(dir / "large", std::string(cap + 1, 'x'));
    test::writeFile(dir / "outside/secret", "secret");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "outside/secret", dir / "link-out");
    fs::create_symlink(dir / "fifo", dir / "link-fifo");
    fs::create_directories(dir / "folder");

    using S = SafeFile::ReadState;
    using L = SafeFile::Links;
    struct Row {
        const char* name;
        const char* file;
        L links;
        S state;
        std::string bytes;
    };
    const Row rows[] = {
        {"a small file", "small", L::refuse, S::ok, "hello"},
        {"a file exactly at the cap", "exact", L::refuse, S::ok, std::string(cap, 'x')},
        {"a file over the cap", "large", L::refuse, S::tooLarge, ""},
        {"nothing there", "none", L::refuse, S::missing, ""},
        {"below a missing folder", "none/deeper", L::refuse, S::missing, ""},
        {"a folder", "folder", L::refuse, S::notRegular, ""},
        {"a FIFO without a writer", "fifo", L::refuse, S::notRegular, ""},
        {"a FIFO through a followed link", "link-fifo", L::follow, S::notRegular, ""},
        {"a link to /dev/zero", "zero", L::refuse, S::notRegular, ""},
        {"a followed link to /dev/zero", "zero", L::follow, S::notRegular, ""},
        {"a link out, refused", "link-out", L::refuse, S::notRegular, ""},
        {"a link out, followed", "link-out", L::follow, S::ok, "secret"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto start = std::chrono::steady_clock::now();
        auto r = SafeFile::read(dir / row.file, cap, row.links);
        // A read that blocked on the FIFO or followed /dev/zero would never end: ten seconds
        // tells that apart on the busiest machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.state, row.state);
        EXPECT_EQ(r.bytes, row.bytes);
        EXPECT_EQ(r.ok(), row.state == S::ok);
    }
}

TEST(SafeFile, FailuresReadAsOneSentence) {
    using S = SafeFile::ReadState;
    EXPECT_EQ(SafeFile::describe(S::ok, "buttons.json", 1000), "");
    EXPECT_EQ(SafeFile::describe(S::missing, "buttons.json", 1000), "");
    EXPECT_EQ(SafeFile::describe(S::tooLarge, "buttons.json", 1'000'000),
              "buttons.json is larger than 1 MB, so it wasn't read.");
    EXPECT_EQ(SafeFile::describe(S::notRegular, ".env", 1000), ".env isn't a regular file, so it wasn't read.");
    EXPECT_EQ(SafeFile::describe(S::unreadable, ".env", 1000), "Couldn't read .env.");
}
