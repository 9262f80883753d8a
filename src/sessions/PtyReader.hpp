#pragma once
// PtyReader reads a pty's master on a thread of its own into a bounded buffer, so that the
// child's output keeps flowing while the main thread parses and draws what came before (a pty
// passes on a few kilobytes at a time, and reading it on the main thread made the child wait
// whenever the main thread was busy). The main thread takes what was read, in order, with
// take(); wakeFd() is readable while something waits to be taken or the output has ended.
// Nothing is read past `capacity` bytes waiting: the child then waits, as it would for a slow
// terminal. stop() ends the thread (the destructor too); the fd stays open and is the owner's.
// Created, used and destroyed on the main thread; only the reading runs on its own thread.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarvish {

class PtyReader {
public:
    PtyReader(int ptyFd, size_t capacity);
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    // Readable while bytes wait to be taken or the end was reached (the main loop watches it).
    int wakeFd() const { return wakeFd_; }
    // Up to `most` of the bytes read and not taken yet, oldest first.
    std::string take(size_t most);
    // True once nothing will come any more: the pty reported its end and all was taken.
    bool ended();
    // Ends the reading thread; what it read stays to be taken. Safe to call twice.
    void stop();

private:
    void run();
    void signalWake();  // with mutex_ held
    void clearWake();   // with mutex_ held

    const int fd_;
    const size_t capacity_;
    int wakeFd_ = -1;
    int stopFd_ = -1;
    std::mutex mutex_;
    std::condition_variable room_;
    std::string buffer_;
    size_t taken_ = 0;  // the front of buffer_ already taken
    bool end_ = false;
    bool stopping_ = false;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace tarvish
