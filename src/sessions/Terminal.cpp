#include "sessions/Terminal.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <time.h>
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

int64_t threadCpuMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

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
    reader_.reset();
    removeSource(writeSource_);
    removeSource(resumeSource_);
    // pty_'s destructor closes the master, which hangs the terminal up.
}

Status Terminal::start(const PtyCommand& command) {
    if (pty_ || closed_) return TarvishError("The terminal was already started.");
    auto pty = Pty::spawn(command, rows_, cols_);
    if (!pty) return pty.error();
    pty_ = std::move(pty.value());
    reader_ = std::make_unique<PtyReader>(pty_->fd(), readAhead);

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
    // What the reading thread has is handed on at idle priority, after input, timers, the bar's
    // refreshes and the frame's layout and paint: output never delays what the user sees of
    // their own actions. Reading the pty itself (after the child's exit) gathers what it reads
    // and hands it on at the same priority.
    readSource_ = g_unix_fd_add_full(
        reader_ ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_DEFAULT, reader_ ? reader_->wakeFd() : pty_->fd(),
        static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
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
                if (self->display_) left = std::min(left, self->drawAhead_ - std::min(self->drawAhead_, self->undrawn_));
                if (left > 0 && !(self->reader_ ? self->takeSome(left) : self->readSome(left))) {
                    self->readSource_ = 0;
                    self->endOutput();
                    return G_SOURCE_REMOVE;
                }
                if (self->closed_) return G_SOURCE_REMOVE;
                if (self->display_ && self->undrawn_ >= self->drawAhead_) {
                    // The display is a full helping behind: it gets what was read, and the
                    // pty waits until it has taken that in.
                    self->handOn();
                    if (self->closed_) return G_SOURCE_REMOVE;
                    self->readSource_ = 0;
                    self->pauseReading(self->displayPatienceMs_, true);
                    return G_SOURCE_REMOVE;
                }
                if (self->windowBytes_ >= readBudget) {
                    // The budget of this frame is spent: let the window draw, then go on.
                    self->readSource_ = 0;
                    int64_t waitUs = std::max<int64_t>(1000, self->windowStart_ + frameMicroseconds - now);
                    self->pauseReading(static_cast<unsigned>(waitUs / 1000), false);
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            });
        },
        new Weak(weak_from_this()), &deleteWeak);
}

void Terminal::pauseReading(unsigned waitMs, bool forDisplay) {
    if (forDisplay) cpuAtPause_ = threadCpuMicroseconds();
    paused_ = true;
    waitingForDisplay_ = forDisplay;
    removeSource(resumeSource_);
    resumeSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, waitMs,
        [](gpointer d) -> gboolean {
            if (auto t = static_cast<Weak*>(d)->lock()) {
                t->resumeSource_ = 0;
                // The display said nothing for that long: it took in what it had (output that
                // changed nothing on screen never reports), so it counts as caught up.
                if (t->waitingForDisplay_) t->undrawn_ = 0;
                t->resumeReading();
            }
            return G_SOURCE_REMOVE;
        },
        new Weak(weak_from_this()), &deleteWeak);
}

void Terminal::resumeReading() {
    removeSource(resumeSource_);
    paused_ = false;
    waitingForDisplay_ = false;
    if (!closed_ && !readSource_) watchReadable();
}

void Terminal::setDisplay(TerminalDisplay* display) {
    display_ = display;
    if (!display_) displayCaughtUp();
}

void Terminal::displayCaughtUp() {
    if (waitingForDisplay_ && undrawn_ > 0) {
        // What the display's turn cost the main thread, for what it was handed: the next helping
        // is sized to take about displayTurnMicroseconds (halfway there each turn, as changes
        // in the output's kind come and go).
        const int64_t spent = std::max<int64_t>(1000, threadCpuMicroseconds() - cpuAtPause_);
        const double fitting = static_cast<double>(undrawn_) * displayTurnMicroseconds / static_cast<double>(spent);
        drawAhead_ = std::clamp(static_cast<size_t>((static_cast<double>(drawAhead_) + fitting) / 2), minDrawAhead,
                                maxDrawAhead);
    }
    undrawn_ = 0;
    if (waitingForDisplay_) resumeReading();
}

bool Terminal::takeSome(size_t limit) {
    handOn();  // anything read on the main thread comes first
    while (limit > 0 && reader_ && !closed_) {
        std::string piece = reader_->take(std::min(limit, deliverBytes));
        if (piece.empty()) return !reader_->ended();
        windowBytes_ += piece.size();
        undrawn_ += piece.size();
        limit -= piece.size();
        deliver(piece);
    }
    return true;
}

void Terminal::stopReader() {
    if (!reader_) return;
    const bool watching = readSource_ != 0;
    removeSource(readSource_);  // it watches the reader's wake-up
    reader_->stop();
    pending_ += reader_->take(std::string::npos);
    const bool ended = reader_->ended();
    reader_.reset();
    if (ended) {
        endOutput();
        return;
    }
    if (watching && !closed_) watchReadable();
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
            undrawn_ += static_cast<size_t>(n);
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
    if (reader_) reader_->stop();
    removeSource(resumeSource_);
    removeSource(writeSource_);
    paused_ = false;
    waitingForDisplay_ = false;
    outgoing_.clear();
}

void Terminal::childExited(int status) {
    waitStatus_ = status;
    if (pty_) pty_->childReaped();
    if (terminated_) return;  // the tab ended it: nobody waits for this report
    // Show what the child wrote last before its exit is reported: what the reading thread has,
    // then what still waits in the pty (read here, and on the main loop from now on).
    stopReader();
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
