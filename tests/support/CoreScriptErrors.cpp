// The standard error watch of every test program (see CoreScriptErrors.hpp). File descriptor 2
// becomes the write end of a pipe for the whole run; a thread passes each line on to the real
// standard error and keeps the core script's error lines of the current test. At the end of a
// test a numbered sync line is written through the same pipe, so once the thread has read it,
// everything the test wrote before has been seen.
#include "CoreScriptErrors.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvish::test {

namespace {

constexpr std::string_view errorMark = "Tarvish core JS error: ";
constexpr std::string_view syncMark = "\x1f" "stderr-watch-sync ";

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Lives for the whole process (the reader thread may still run while statics are destroyed).
struct Watch {
    int realStderr = -1;
    int readEnd = -1;
    int writeEnd = -1;
    std::mutex mutex;
    std::condition_variable synced;
    unsigned long syncsSent = 0;
    unsigned long syncsSeen = 0;
    std::vector<std::string> errors;  // the current test's error lines
    bool expected = false;            // the current test provokes them on purpose

    bool start() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        realStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (realStderr < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        readEnd = ends[0];
        writeEnd = ends[1];
        ::dup2(writeEnd, STDERR_FILENO);
        std::thread([this] { read(); }).detach();
        return true;
    }

    void read() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                handle(line, pending);
            }
        }
    }

    // One whole line; a sync line may have been written after a part of a line, whose text
    // goes back to the front of what is pending.
    void handle(const std::string& line, std::string& pending) {
        if (auto at = line.find(syncMark); at != std::string::npos) {
            pending.insert(0, line.substr(0, at));
            unsigned long number = std::stoul(line.substr(at + syncMark.size()));
            std::lock_guard lock(mutex);
            syncsSeen = number;
            synced.notify_all();
            return;
        }
        writeAll(realStderr, line);
        if (line.find(errorMark) == std::string::npos) return;
        std::lock_guard lock(mutex);
        errors.push_back(line);
    }

    // Waits until the thread has read everything written so far.
    void sync() {
        unsigned long number;
        {
            std::lock_guard lock(mutex);
            number = ++syncsSent;
        }
        writeAll(writeEnd, std::string(syncMark) + std::to_string(number) + "\n");
        std::unique_lock lock(mutex);
        synced.wait_for(lock, std::chrono::seconds(60), [&] { return syncsSeen >= number; });
    }
};

Watch& watch() {
    static Watch* one = new Watch;
    return *one;
}

class Listener : public testing::EmptyTestEventListener {
    bool running_ = false;

    void OnTestProgramStart(const testing::UnitTest&) override { running_ = watch().start(); }

    void OnTestStart(const testing::TestInfo&) override {
        if (!running_) return;
        watch().sync();
        std::lock_guard lock(watch().mutex);
        watch().errors.clear();
        watch().expected = false;
    }

    void OnTestEnd(const testing::TestInfo&) override {
        if (!running_) return;
        watch().sync();
        std::string lines;
        {
            std::lock_guard lock(watch().mutex);
            if (watch().expected) return;
            for (const auto& line : watch().errors) lines += line;
        }
        if (!lines.empty()) ADD_FAILURE() << "The core script threw during this test:\n" << lines;
    }

    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (!running_) return;
        watch().sync();
        ::dup2(watch().realStderr, STDERR_FILENO);
        running_ = false;
    }
};

// Added after gtest's own printer: its failures are printed with the test's.
const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    return true;
}();

}  // namespace

void expectCoreScriptErrors() {
    std::lock_guard lock(watch().mutex);
    watch().expected = true;
}

}  // namespace tarvish::test
