#include <stdexcept>
#include <thread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "../TestSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Background.hpp"
#include "platform/Defaults.hpp"
#include "platform/Guarded.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

using namespace tarvish;

TEST(Defaults, UnparsableFileIsMovedAsideNotOverwritten) {
    test::TempDir dir;
    test::writeFile(dir / "defaults.json", "{not json");
    Defaults d(dir / "defaults.json");
    d.set("textSize", 14);
    EXPECT_EQ(Defaults(dir / "defaults.json").getDouble("textSize"), 14);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("defaults.json.bad-", 0) == 0) {
            ++kept;
            EXPECT_EQ(test::readFile(e.path().string()), "{not json");
        }
    EXPECT_EQ(kept, 1);
}

TEST(Defaults, RegisteredDefaultsAreFallbacksOnly) {
    test::TempDir dir;
    Defaults d(dir / "defaults.json");
    d.registerDefault("bubbles", true);
    EXPECT_TRUE(d.getBool("bubbles"));
    d.set("bubbles", false);
    Defaults again(dir / "defaults.json");
    EXPECT_FALSE(again.getBool("bubbles", true));
}

TEST(AtomicFile, WritesWithModeAndReadsBack) {
    test::TempDir dir;
    ASSERT_TRUE(AtomicFile::write(dir / "f.json", "abc", 0600));
    struct stat st{};
    ASSERT_EQ(stat((dir / "f.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto r = AtomicFile::read(dir / "f.json");
    EXPECT_EQ(r.state, AtomicFile::ReadState::ok);
    EXPECT_EQ(r.bytes, "abc");
    EXPECT_EQ(AtomicFile::read(dir / "missing").state, AtomicFile::ReadState::missing);
    EXPECT_EQ(AtomicFile::read(dir.path()).state, AtomicFile::ReadState::unreadable);
    EXPECT_FALSE(AtomicFile::write(dir / "no/such/dir/f", "x"));
}

// A kill between mkstemp and rename leaves <name>.tmp-XXXXXX behind; the next start removes
// those, but not a write another process is making right now, nor anything that only looks alike.
TEST(AtomicFile, LeftoversOfCutWritesAreRemoved) {
    test::TempDir dir;
    struct Row {
        const char* name;
        std::string file;
        bool old;
        bool removed;
    };
    const Row rows[] = {
        {"an old leftover", "buttons.json.tmp-a1B2c3", true, true},
        {"one a level down", "catalog/envelope.json.tmp-Zz9yX8", true, true},
        {"below the depth asked for", "a/b/c.json.tmp-abcdef", true, false},
        {"a write going on now", "config.json.tmp-q1w2e3", false, false},
        {"the file itself", "config.json", true, false},
        {"a name that only looks alike", "notes.tmp-abc", true, false},
        {"other characters", "x.json.tmp-ab.def", true, false},
    };
    for (const auto& row : rows) {
        test::writeFile(dir / row.file, "x");
        if (row.old) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, (dir / row.file).c_str(), times, 0);
        }
    }
    std::filesystem::create_directories(dir / "elsewhere");
    test::writeFile(dir / "elsewhere/f.tmp-abcdef", "x");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "linked");
    std::filesystem::create_symlink(dir / "elsewhere/f.tmp-abcdef", dir / "link.tmp-abcdef");

    EXPECT_EQ(AtomicFile::removeLeftovers(dir.path(), 1), 2);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::filesystem::exists(dir / row.file), !row.removed);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere/f.tmp-abcdef")) << "too new, and links are not followed";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tmp-abcdef"));
}

TEST(MainQueue, VirtualTimersRunInOrderAndCancel) {
    MainQueue::useVirtualClock();
    std::string order;
    auto a = MainQueue::after(0.5, [&] { order += "a"; });
    auto b = MainQueue::after(0.2, [&] { order += "b"; });
    auto c = MainQueue::after(0.3, [&] { order += "c"; });
    c.cancel();
    {
        auto dropped = MainQueue::after(0.1, [&] { order += "x"; });
    }
    MainQueue::advance(0.3);
    EXPECT_EQ(order, "b");
    EXPECT_TRUE(a.active());
    MainQueue::advance(0.3);
    EXPECT_EQ(order, "ba");
    EXPECT_FALSE(a.active());
    int ticks = 0;
    auto rep = MainQueue::every(1, [&] { ++ticks; });
    MainQueue::advance(3.5);
    EXPECT_EQ(ticks, 3);
    MainQueue::useRealClock();
}

TEST(MainQueue, BackgroundResultsComeBackToTheMainThread) {
    auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool done = false;
    Background::run([&] { MainQueue::post([&] { ranOn = std::this_thread::get_id(); done = true; }); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, 30));
    EXPECT_EQ(ranOn, mainThread);
}

TEST(MainQueue, RealTimerFires) {
    bool fired = false;
    auto t = MainQueue::after(0.05, [&] { fired = true; });
    EXPECT_TRUE(MainQueue::runUntil([&] { return fired; }, 30));
}

// What a one-shot captured is destroyed once it fired: a detached delay owns nothing after its
// call, and a kept Timer holds no function that already ran. A repeating timer keeps its own.
TEST(MainQueue, OneShotsReleaseWhatTheyCapturedOnceTheyFired) {
    for (bool virtualClock : {true, false}) {
        SCOPED_TRACE(virtualClock ? "virtual clock" : "real clock");
        virtualClock ? MainQueue::useVirtualClock() : MainQueue::useRealClock();
        int fired = 0;
        auto wait = [&](int count) {
            if (virtualClock) MainQueue::advance(0.05);
            return MainQueue::runUntil([&] { return fired >= count; }, 30);
        };
        auto detachedToken = std::make_shared<int>(1), keptToken = std::make_shared<int>(2);
        std::weak_ptr<int> detached = detachedToken, kept = keptToken;
        MainQueue::afterDetached(0.01, [detachedToken, &fired] { fired += *detachedToken; });
        auto timer = MainQueue::after(0.01, [keptToken, &fired] { fired += *keptToken; });
        detachedToken.reset();
        keptToken.reset();
        EXPECT_FALSE(detached.expired()) << "held until the call";
        EXPECT_FALSE(kept.expired());
        ASSERT_TRUE(wait(3));
        EXPECT_TRUE(detached.expired());
        EXPECT_TRUE(kept.expired());
        EXPECT_FALSE(timer.active());

        auto repeatingToken = std::make_shared<int>(0);
        std::weak_ptr<int> repeating = repeatingToken;
        auto ticker = MainQueue::every(0.01, [repeatingToken, &fired] { ++fired; });
        repeatingToken.reset();
        ASSERT_TRUE(wait(4));
        EXPECT_FALSE(repeating.expired()) << "a repeating timer still needs its function";
        ticker.cancel();
        EXPECT_TRUE(repeating.expired());
    }
    MainQueue::useRealClock();
}

// At a C boundary an exception is logged in one line and goes no further; a call with an answer
// gives its fallback instead.
TEST(Guarded, AThrowingCallIsLoggedAndGoesNoFurther) {
    testing::internal::CaptureStderr();
    guarded("sample call", [] { throw std::runtime_error("broken"); });
    EXPECT_EQ(guarded("sample answer", 7, []() -> int { throw 1; }), 7);
    EXPECT_EQ(guarded("sample answer", 7, [] { return 3; }), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tarvish: sample call failed: broken\nTarvish: sample answer failed\n");
}

TEST(Published, SubscribeCallsAtOnceThenOnChange) {
    Published<int> p(1);
    std::vector<int> seen;
    auto c = p.subscribe([&](int v) { seen.push_back(v); });
    p.set(1);
    p.set(2);
    c.disconnect();
    p.set(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}
