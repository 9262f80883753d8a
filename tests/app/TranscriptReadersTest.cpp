// A transcript is whatever path a hook names: a FIFO, a link to /dev/zero, a folder, or a file of
// any size. Every reader of transcripts (the bubbles' cache, the phone's chat cache, the words
// the bubble layer compares, the when-done voice, the group chat's Claude side) opens it only as
// a regular file and without waiting, and the group chat reads only its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../support/Memory.hpp"
#include "CentralHarness.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/ChatLogCache.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "room/GroupChat.hpp"
#include "sessions/Session.hpp"

namespace tarvish::test {
namespace {

const std::string userLine = R"({"type":"user","timestamp":"2026-11-24T09:00:00.000Z","message":{"role":"user","content":"hello from the transcript"}})";

// Runs `read` on this (the main) thread; should it still be waiting on the FIFO after a generous
// time, a writer comes and goes so that it returns, and the test fails instead of hanging.
bool returnsWithoutWaiting(const std::string& fifo, const std::function<void()>& read) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
        rescued = true;
        for (int i = 0; i < 100; ++i) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
            if (done) break;
        }
    });
    read();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    return !rescued;
}

class TranscriptReaders : public CentralTest {};

}  // namespace

TEST_F(TranscriptReaders, OnlyARegularFileIsRead) {
    ProjectDir project;
    TempDir dir;
    auto tab = open(project.path());
    const std::string fifo = dir / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string real = dir / "real.jsonl";
    writeFile(real, userLine + "\n");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.jsonl");
    std::filesystem::create_symlink(real, dir / "link.jsonl");
    std::filesystem::create_directory(dir / "folder.jsonl");

    struct Row {
        const char* name;
        std::string path;
        bool reads;
    } rows[] = {
        {"a FIFO", fifo, false},
        {"a link to /dev/zero", dir / "zero.jsonl", false},
        {"a folder", dir / "folder.jsonl", false},
        {"a link to a transcript", dir / "link.jsonl", true},
    };
    auto no = [](const std::string&) { return false; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The hook names the transcript, as Claude Code's hooks do.
        app->handle(JSONValue::object({{"kind", "hook"}, {"txSession", tab->id},
                                       {"payload", JSONValue::object({{"hook_event_name", "SessionStart"},
                                                                      {"transcript_path", row.path}})}}),
                    [](std::optional<std::string>) {});
        MainQueue::drain();
        ASSERT_EQ(app->transcriptPath(tab->id), row.path);
        std::vector<std::string> said;
        size_t chat = 0, items = 0, side = 0;
        bool failed = true;
        EXPECT_TRUE(returnsWithoutWaiting(fifo, [&] {
            said = app->userMessageTexts(tab->id);
            chat = PhoneChatCache::shared().current(row.path)->size();
            items = ChatLogCache::shared().items(row.path, no, no).size();
            failed = ChatLog::lastTurnEndedInFailure(row.path, no, 1 << 20);
            side = GroupChat::claudeSide(tab).size();
        }));
        EXPECT_EQ(said, row.reads ? std::vector<std::string>{"hello from the transcript"} : std::vector<std::string>{});
        EXPECT_EQ(chat, row.reads ? 1u : 0u);
        EXPECT_EQ(items, row.reads ? 1u : 0u);
        EXPECT_EQ(side, row.reads ? 1u : 0u);
        EXPECT_FALSE(failed);
    }
}

// An @mention asks for the Claude side of a transcript of 200 MB: only its end is read, so the
// resident memory stays near where it was, and the last lines are there.
TEST_F(TranscriptReaders, TheGroupChatReadsOnlyTheTranscriptsEnd) {
    ProjectDir project;
    TempDir dir;
    auto tab = open(project.path());
    const std::string path = dir / "long.jsonl";
    {
        // 200 MB of one old line (a hole on disk), then the conversation.
        writeFile(path, std::string(R"({"type":"user","message":{"content":"old"}})") + "\n");
        ASSERT_EQ(::truncate(path.c_str(), 200 * 1000 * 1000), 0);
        std::string recent = "\n";
        for (int i = 0; i < 500; ++i)
            recent += R"({"type":"user","message":{"content":"line )" + std::to_string(i) + "\"}}\n";
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, recent.data(), recent.size()), static_cast<ssize_t>(recent.size()));
        ::close(fd);
    }
    tab->hookTranscript = path;
    const long before = statusKB("VmRSS");
    const bool peakReset = resetPeakMemory();
    const auto side = GroupChat::claudeSide(tab);
    long most = statusKB("VmRSS");
    if (peakReset) most = std::max(most, statusKB("VmHWM"));
    ASSERT_EQ(side.size(), GroupChat::sideLines);
    EXPECT_EQ(side.back().stringOr("text"), "line 499");
    EXPECT_EQ(side.front().stringOr("text"), "line 100");
    EXPECT_LT(most - before, 32 * 1024) << "kB resident grew for the group chat's side";
}

}  // namespace tarvish::test
