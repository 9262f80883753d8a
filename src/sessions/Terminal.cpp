#include "sessions/Terminal.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "platform/Guarded.hpp"

namespace tarvish {
namespace {

constexpr size_t readChunk = 64 * 1024;
// The most handed on at once; never more than a frame interval's budget.
constexpr size_t deliverBytes = std::min<size_t>(256 * 1024, Terminal::readBudget);
// When the child ends, what is already waiting in the pty is read at once, up to this much.
constexpr size_t drainOnExit = 4 * 1024 * 1024;

using Weak = std::weak_ptr<Terminal>;

void deleteWeak(gpointer data) { delete static_cast<Weak*>(data); }

void removeSource(unsigned& id) {
    if (id) g_source_remove(id);
    id = 0;
}

}  // namespace

std::shared_ptr<Terminal> Terminal::create(int rows, int cols) {
    return std::shared_ptr<Terminal>(new Terminal(rows, cols));
}

Terminal::Terminal(int rows, int cols) : model_(rows, cols), rows_(rows), cols_(cols) {}

Terminal::~Terminal() {
    removeSource(handOnSource_);
    removeSource(readSource_);
    removeSource(writeSource_);
    removeSource(resumeSource_);
    // pty_'s destructor closes the master, which hangs the terminal up.
}

Status Terminal::start(const PtyCommand& command) {
    if (pty_ || closed_) return TarvishError("The terminal was already started.");
    auto pty = Pty::spawn(command, rows_, cols_);
    if (!pty) return pty.error();
    pty_ = std::move(pty.value());

    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pty_->pid(),
        [](GPid, gint status, gpointer data) {
            guarded("terminal exit", [&] {
                if (auto self = static_cast<Weak*>(data)->lock()) self->childExited(status);
            });
        },
        new Weak(weak_from_this()), &deleteWeak);
    watchReadable();
    flush();  // anything sent before the start
    return okStatus();
}

void Terminal::watchReadable() {
    if (!pty_ || pty_->fd() < 0) return;
    readSource_ = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, pty_->fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            return guarded("terminal read", gboolean(G_SOURCE_CONTINUE), [data]() -> gboolean {
                auto self = static_cast<Weak*>(data)->lock();
                if (!self) return G_SOURCE_REMOVE;
                int64_t now = g_get_monotonic_time();
                if (now - self->windowStart_ >= frameMicroseconds) {
                    self->windowStart_ = now;
                    self->windowBytes_ = 0;
                }
                size_t left = self->windowBytes_ < readBudget ? readBudget - self->windowBytes_ : 0;
                if (left > 0 && !self->readSome(left)) {
                    self->readSource_ = 0;
                    self->endOutput();
                    return G_SOURCE_REMOVE;
                }
                if (self->closed_) return G_SOURCE_REMOVE;
                if (self->windowBytes_ >= readBudget) {
                    // The budget of this frame is spent: let the window draw, then go on.
                    self->readSource_ = 0;
                    self->paused_ = true;
                    int64_t waitUs = std::max<int64_t>(1000, self->windowStart_ + frameMicroseconds - now);
                    self->resumeSource_ = g_timeout_add_full(
                        G_PRIORITY_DEFAULT, static_cast<guint>(waitUs / 1000),
                        [](gpointer d) -> gboolean {
                            if (auto t = static_cast<Weak*>(d)->lock()) {
                                t->resumeSource_ = 0;
                                t->paused_ = false;
                                if (!t->closed_) t->watchReadable();
                            }
                            return G_SOURCE_REMOVE;
                        },
                        new Weak(self), &deleteWeak);
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            });
        },
        new Weak(weak_from_this()), &deleteWeak);
}

bool Terminal::readSome(size_t limit) {
    // A pty hands over a few kilobytes per read. What is read goes into one buffer that is
    // handed on when it is large, or once the loop has nothing more urgent to do: the screen
    // model fast-forwards plain text only over many lines, VTE takes one large feed for less
    // than many small ones, and the core script gets a call per piece, not per read.
    char buffer[readChunk];
    while (limit > 0 && pty_ && pty_->fd() >= 0) {
        const size_t want = std::min(sizeof buffer, limit);
        ssize_t n = ::read(pty_->fd(), buffer, want);
        if (n > 0) {
            if (pending_.size() + static_cast<size_t>(n) > deliverBytes) {
                handOn();
                if (closed_) return true;
            }
            pending_.append(buffer, static_cast<size_t>(n));
            windowBytes_ += static_cast<size_t>(n);
            limit -= std::min(limit, static_cast<size_t>(n));
            // A short read took all there was. Reading again at once would find the pty empty,
            // and a read of an empty pty waits for the kernel's pending input work (a sleep of
            // the main thread on a busy machine); the fd watch says when more has come.
            if (static_cast<size_t>(n) < want) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // 0, or EIO: no process holds the terminal's other side any more.
        handOn();
        return false;
    }
    if (!pending_.empty() && !handOnSource_) {
        handOnSource_ = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                guarded("terminal output", [data] {
                    if (auto self = static_cast<Weak*>(data)->lock()) {
                        self->handOnSource_ = 0;
                        self->handOn();
                    }
                });
                return G_SOURCE_REMOVE;
            },
            new Weak(weak_from_this()), &deleteWeak);
    }
    return true;
}

void Terminal::handOn() {
    removeSource(handOnSource_);
    if (pending_.empty() || terminated_) return;
    std::string chunk;
    chunk.swap(pending_);
    pending_.reserve(deliverBytes);
    deliver(chunk);
}

void Terminal::deliver(std::string_view chunk) {
    model_.write(chunk);
    drawn.emit(chunk);
    output.emit(chunk);
}

void Terminal::endOutput() {
    if (closed_) return;
    handOn();  // what was read before the end is shown first
    stopIo();
    if (pty_) pty_->closeMaster();
    outputEnded.emit();
}

void Terminal::stopIo() {
    closed_ = true;
    removeSource(readSource_);
    removeSource(resumeSource_);
    removeSource(writeSource_);
    paused_ = false;
    outgoing_.clear();
}

void Terminal::childExited(int status) {
    waitStatus_ = status;
    if (pty_) pty_->childReaped();
    if (terminated_) return;  // the tab ended it: nobody waits for this report
    // Show what the child wrote last before its exit is reported.
    if (!closed_ && pty_ && pty_->fd() >= 0) {
        if (!readSome(drainOnExit)) endOutput();
    }
    handOn();
    exited.emit(status);
}

void Terminal::send(std::string_view bytes) {
    if (closed_ || bytes.empty()) return;
    outgoing_.append(bytes);
    if (pty_ && !writeSource_) flush();
}

void Terminal::flush() {
    if (!pty_ || pty_->fd() < 0 || closed_) return;
    while (!outgoing_.empty()) {
        ssize_t n = ::write(pty_->fd(), outgoing_.data(), outgoing_.size());
        if (n > 0) {
            outgoing_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The child is not reading: wait until the terminal can take more.
            if (!writeSource_) {
                writeSource_ = g_unix_fd_add_full(
                    G_PRIORITY_DEFAULT, pty_->fd(), static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                    [](gint, GIOCondition cond, gpointer data) -> gboolean {
                        auto self = static_cast<Weak*>(data)->lock();
                        if (!self) return G_SOURCE_REMOVE;
                        if (cond & (G_IO_HUP | G_IO_ERR)) {
                            self->writeSource_ = 0;
                            self->outgoing_.clear();
                            return G_SOURCE_REMOVE;
                        }
                        self->flush();
                        if (self->outgoing_.empty()) {
                            self->writeSource_ = 0;
                            return G_SOURCE_REMOVE;
                        }
                        return G_SOURCE_CONTINUE;
                    },
                    new Weak(weak_from_this()), &deleteWeak);
            }
            return;
        }
        outgoing_.clear();  // the terminal is gone
        return;
    }
}

void Terminal::resize(int rows, int cols) {
    rows = std::max(1, rows);
    cols = std::max(1, cols);
    if (rows == rows_ && cols == cols_) return;
    rows_ = rows;
    cols_ = cols;
    model_.resize(rows, cols);
    if (pty_) pty_->resize(rows, cols);
    resized.emit(rows, cols);
}

void Terminal::terminate() {
    terminated_ = true;
    removeSource(handOnSource_);
    pending_.clear();
    if (closed_) return;
    stopIo();
    if (pty_) pty_->hangUp();
}

std::vector<std::string> Terminal::visibleRows() const {
    return model_.visibleRows(display_ ? display_->scrolledBack() : 0);
}

void Terminal::showText(std::string_view text) {
    handOn();
    model_.write(text);
    drawn.emit(text);
}

}  // namespace tarvish
