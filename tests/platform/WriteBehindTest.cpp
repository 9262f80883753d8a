// The writer thread behind the program's own files: the latest bytes of a path win, paths are
// written in the order they were first queued, a reader sees bytes that are not on disk yet,
// failures are reported, and neither flush nor destruction loses a queued write.
#include "platform/WriteBehind.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <memory>
#include <vector>

#include "../TestSupport.hpp"

namespace tarvish::test {
namespace {

// Keeps the writer busy: a write into a missing folder whose failure report waits for release(),
// so that whatever is queued meanwhile waits behind it. The report holds what it uses, as it may
// still be returning from its wait when the Hold is gone.
class Hold {
public:
    Hold(WriteBehind& files, const std::string& missingFolder) {
        auto started = std::make_shared<std::promise<void>>();
        files.write(missingFolder + "/held", "held", 0600, [started, released = released_.get_future().share()](const TarvishError&) {
            started->set_value();
            released.wait();
        });
        started->get_future().wait();
    }
    ~Hold() { release(); }
    void release() {
        if (!released) released_.set_value();
        released = true;
    }

private:
    std::promise<void> released_;
    bool released = false;
};

TEST(WriteBehind, LatestBytesWinPathsKeepTheirPlaceAndReadersSeeWhatWaits) {
    TempDir dir;
    const std::string missing = dir / "missing";
    const std::string real = dir / "state.json";
    WriteBehind files;
    files.flush();  // nothing queued: returns at once
    std::vector<std::string> reports;  // filled on the writer's thread, read after a flush
    auto report = [&](const std::string& name) { return [&reports, name](const TarvishError& e) { reports.push_back(name + ": " + e.message); }; };

    Hold hold(files, missing);
    EXPECT_EQ(files.queued(missing + "/held"), "held") << "bytes being written count as queued";
    files.write(missing + "/a", "1", 0600, report("a1"));
    files.write(missing + "/b", "1", 0600, report("b1"));
    files.write(missing + "/a", "2", 0600, report("a2"));
    files.write(real, "one");
    files.write(missing + "/c", "1", 0600, report("c1"));
    files.write(missing + "/a", "3", 0600, report("a3"));
    files.write(real, "two");
    files.write(real, "three");
    EXPECT_EQ(files.queued(real), "three");
    EXPECT_EQ(files.queued(missing + "/a"), "3");
    EXPECT_EQ(files.queued(dir / "never"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(real)) << "nothing passes the held write";

    hold.release();
    files.flush();
    EXPECT_EQ(reports, (std::vector<std::string>{"a3: Couldn't write " + missing + "/a.",  // once, with the last bytes
                                                  "b1: Couldn't write " + missing + "/b.",
                                                  "c1: Couldn't write " + missing + "/c."}));
    EXPECT_EQ(readFile(real), "three");
    EXPECT_EQ(files.queued(real), std::nullopt);
    EXPECT_EQ(files.queued(missing + "/held"), std::nullopt);

    files.write(real, "four");  // a write after a flush starts again
    files.flush();
    EXPECT_EQ(readFile(real), "four");
}

TEST(WriteBehind, DestroyingTheWriterWritesEveryQueuedPathWithItsMode) {
    TempDir dir;
    constexpr int count = 40;
    auto name = [&](int i) { return dir / ("f" + std::to_string(i)); };
    auto mode = [](int i) { return i % 2 ? 0600u : 0644u; };
    {
        WriteBehind files;
        Hold hold(files, dir / "missing");
        for (int i = 0; i < count; ++i) files.write(name(i), "bytes " + std::to_string(i), mode(i));
        hold.release();
    }  // everything is still queued, or being written, as the writer goes
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(name(i));
        EXPECT_EQ(readFile(name(i)), "bytes " + std::to_string(i));
        struct stat st {};
        ASSERT_EQ(::stat(name(i).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode(i));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "no temporary file is left";
}

}  // namespace
}  // namespace tarvish::test
