/*
 * Carries bytes from a descriptor to a consumer on another thread. run() waits for room, polls,
 * reads and appends; take() removes from the front and frees room. One mutex guards the buffer,
 * its taken offset and the flags. Two eventfds carry the signals: wakeFd_ tells the consumer to
 * fetch, stopFd_ breaks the reader out of its poll.
 */
#include "sessions/PtyReader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarvish {

PtyReader::PtyReader(int ptyFd, size_t capacity) : fd_(ptyFd), capacity_(std::max<size_t>(capacity, 1)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || stopFd_ < 0) {
        // No thread without its wake-ups: the output counts as ended at once, as after a
        // failed read.
        end_ = true;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

PtyReader::~PtyReader() {
    // Joined first: the thread still polls stopFd_ and writes wakeFd_, and a closed number could
    // be reused.
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void PtyReader::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const uint64_t one = 1;
    // The thread may be blocked in poll(), which this write ends, or waiting for room, which the
    // notify ends; either alone could leave join() hanging.
    [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
    room_.notify_all();
    thread_.join();
}

void PtyReader::signalWake() {
    // woken_ mirrors whether the counter is nonzero, so a burst of reads costs one write.
    if (woken_) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    woken_ = true;
}

void PtyReader::clearWake() {
    if (!woken_) return;
    uint64_t count = 0;
    [[maybe_unused]] auto got = ::read(wakeFd_, &count, sizeof count);
    woken_ = false;
}

std::string PtyReader::take(size_t most) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t waiting = buffer_.size() - taken_;
    const size_t n = std::min(most, waiting);
    std::string out = buffer_.substr(taken_, n);
    taken_ += n;
    if (taken_ == buffer_.size()) {
        buffer_.clear();
        taken_ = 0;
    }
    const size_t left = buffer_.size() - taken_;
    // After the end the wake stays set, even with nothing left, so the consumer can still notice
    // it.
    if (left == 0 && !end_) clearWake();
    if (left < capacity_) room_.notify_one();
    return out;
}

bool PtyReader::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_ && buffer_.size() == taken_;
}

void PtyReader::run() {
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return stopping_ || buffer_.size() - taken_ < capacity_; });
            if (stopping_) return;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return;  // stop(): the fd stays as it is, for the owner to read on
        const size_t room = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return capacity_ - std::min(capacity_, buffer_.size() - taken_);
        }();
        // Only this thread appends, so room can't shrink before the read: with 100000 capacity and
        // 90000 waiting, at most 10000 bytes come in.
        const ssize_t n = ::read(fd_, chunk.data(), std::min(chunk.size(), std::max<size_t>(room, 1)));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            // What was taken goes once it is the larger part, so appending stays cheap.
            if (taken_ > 0 && taken_ >= buffer_.size() / 2) {
                buffer_.erase(0, taken_);
                taken_ = 0;
            }
            buffer_.append(chunk.data(), static_cast<size_t>(n));
            signalWake();
            continue;
        }
        // Nothing was read, so wait in poll() again rather than end.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;  // 0, or EIO: no process holds the terminal's other side any more
    }
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = true;
    signalWake();
}

}  // namespace tarvish
