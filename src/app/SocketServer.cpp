#include "app/SocketServer.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/LineReader.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"

namespace tarvish {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long the listening socket rests after the system ran out of descriptors or buffers.
constexpr milliseconds acceptBackoff{100};
// Events taken from the kernel per turn of the loop.
constexpr int eventsPerTurn = 64;
// epoll tags of the two descriptors that are not connections; connection ids start above them.
constexpr std::uint64_t listenTag = 0;
constexpr std::uint64_t wakeTag = 1;

// The empty answer: for a hook it means "nothing to say" (and, for the gate, "allow").
constexpr std::string_view emptyAnswer = "\n";

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

bool isSocketFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Only the user who runs the application may talk to it. Root's socket is 0600 in a 0700
// folder, but a descriptor can be passed on; the peer's credentials are checked anyway.
bool peerIsUs(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

void wake(int eventFd) {
    std::uint64_t one = 1;
    ssize_t n = ::write(eventFd, &one, sizeof one);
    (void)n;  // an eventfd write of 1 cannot fail short of a counter overflow
}

}  // namespace

// The one-slot answer of one connection. The first give() before the wait ends is kept; every
// other call, including one that lands after the time-out, is dropped under the same lock. A
// kept answer is written at once by the thread that gives it, as far as the socket takes it
// without blocking, so that the caller has it without waiting for the loop's thread; the loop
// is told and writes what is left, then closes. The loop closes the connection's descriptor
// only after close() (same lock), so give() never writes to a descriptor that was closed.
//
// A request the main thread has not even picked up after the pickup time-out is not waiting for
// a person: the main thread is busy or hung. Such a wait ends there (expireUnpicked), so that no
// caller hangs with it; a request that was picked up keeps the whole wait, which may be a person
// deciding.
class AnswerBox {
public:
    AnswerBox(std::weak_ptr<SocketServer::Shared> server, std::uint64_t id, int fd)
        : server_(std::move(server)), id_(id), fd_(fd) {}

    void give(std::optional<std::string> text);
    // The main thread took the request.
    void pickUp() {
        std::lock_guard lock(mutex_);
        pickedUp_ = true;
    }
    // The loop, at the pickup time-out: ends the wait when nobody picked the request up.
    bool expireUnpicked() {
        std::lock_guard lock(mutex_);
        if (closed_ || pickedUp_) return false;
        closed_ = true;
        return true;
    }
    // Ends the wait (its time is up, or the server stopped) and returns what of a given answer
    // is still to be written; none when nothing was given or all of it was written.
    std::optional<std::string> close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        return std::move(text_);
    }

private:
    std::mutex mutex_;
    std::weak_ptr<SocketServer::Shared> server_;
    const std::uint64_t id_;
    const int fd_;
    bool closed_ = false;
    bool pickedUp_ = false;
    std::optional<std::string> text_;
};

struct SocketServer::Shared {
    OnMessage onMessage;  // main thread only
    std::atomic<long long> replyTimeoutMs{std::chrono::duration_cast<milliseconds>(defaultReplyTimeout).count()};
    std::atomic<long long> receiveTimeoutMs{
        std::chrono::duration_cast<milliseconds>(defaultReceiveTimeout).count()};
    std::atomic<long long> pickupTimeoutMs{std::chrono::duration_cast<milliseconds>(defaultPickupTimeout).count()};
    std::atomic<int> active{0};  // connections being served
    std::atomic<int> cap{static_cast<int>(defaultMaxConnections)};

    // Shared between the loop, the main thread and whoever calls a reply function.
    mutable std::mutex mutex;
    bool stopped = false;
    std::set<std::shared_ptr<AnswerBox>> waiting;
    std::vector<std::uint64_t> answered;  // connections whose box holds an answer, for the loop

    int listenFd = -1;
    int wakeFd = -1;   // an eventfd: an answer is ready, or stop() was called
    int epollFd = -1;
    std::thread loop;

    // Registers a box; false once the server stopped.
    bool track(const std::shared_ptr<AnswerBox>& box) {
        std::lock_guard lock(mutex);
        if (stopped) return false;
        waiting.insert(box);
        return true;
    }
    void untrack(const std::shared_ptr<AnswerBox>& box) {
        std::lock_guard lock(mutex);
        waiting.erase(box);
    }
    void announce(std::uint64_t id) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            first = answered.empty();
            answered.push_back(id);
        }
        // One wake-up per batch: the loop takes every answer that is there when it wakes.
        if (first) wake(wakeFd);
    }
};

void AnswerBox::give(std::optional<std::string> text) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        if (text) {
            if (text->empty() || text->back() != '\n') text->push_back('\n');
            ssize_t n;
            do {
                n = ::send(fd_, text->data(), text->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            // A full socket (or a peer that went away) leaves the rest to the loop.
            if (n > 0) text->erase(0, static_cast<std::size_t>(n));
            if (text->empty()) text.reset();
        }
        text_ = std::move(text);
    }
    if (auto server = server_.lock()) server->announce(id_);
}

namespace {

using Shared = SocketServer::Shared;

// Main thread: runs the server's handler on one request; without a handler (the server is
// gone) the request is closed unanswered.
void deliver(const std::weak_ptr<Shared>& weak, const JSONValue& request, const std::string& text,
             const SocketServer::Reply& reply) {
    auto shared = weak.lock();
    if (!shared || !shared->onMessage) return reply(std::nullopt);
    try {
        shared->onMessage(request, text, reply);
    } catch (const std::exception& e) {
        systemLog(std::string("Tarvish socket: request handler failed: ") + e.what());
        reply(std::nullopt);
    }
}

// One turn of reading, waiting and writing per connection, all on the loop's thread. Every
// connection has one deadline at a time: the receive time-out while reading, the pickup and
// then the reply time-out while waiting, and a write bound while its answer is going out.
class Loop {
public:
    explicit Loop(const std::shared_ptr<Shared>& shared)
        : weak_(shared), listenFd_(shared->listenFd), wakeFd_(shared->wakeFd), epollFd_(shared->epollFd) {}

    void run();

private:
    enum class Phase { reading, picking, waiting, writing };
    struct Connection {
        int fd = -1;
        bool pingOnly = false;
        std::string kind;  // the request's kind, cut short, for the log
        Phase phase = Phase::reading;
        LineReader reader;
        std::shared_ptr<AnswerBox> box;
        Clock::time_point waitStart;
        std::string out;
        Clock::time_point deadline;
    };

    std::shared_ptr<Shared> server() const { return weak_.lock(); }
    void accept();
    void readable(std::uint64_t id, Connection& c);
    void requestRead(std::uint64_t id, Connection& c);
    void expire(std::uint64_t id, Connection& c);
    void answer(std::uint64_t id, Connection& c, std::optional<std::string> text);
    void send(std::uint64_t id, Connection& c);
    void handToMain();
    void end(std::uint64_t id);
    void setDeadline(std::uint64_t id, Connection& c, Clock::time_point when);
    void watch(std::uint64_t id, Connection& c, std::uint32_t events);
    int nextWaitMs() const;

    std::weak_ptr<Shared> weak_;
    const int listenFd_, wakeFd_, epollFd_;
    std::uint64_t nextId_ = wakeTag + 1;
    std::unordered_map<std::uint64_t, Connection> connections_;
    std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
    std::optional<Clock::time_point> listenPausedUntil_;
    // The requests read in this turn of the loop, handed to the main thread together.
    std::vector<std::function<void()>> toMain_;
    milliseconds receiveTimeout_{0}, replyTimeout_{0}, pickupTimeout_{0};
};

void Loop::setDeadline(std::uint64_t id, Connection& c, Clock::time_point when) {
    deadlines_.erase({c.deadline, id});
    c.deadline = when;
    deadlines_.insert({when, id});
}

void Loop::watch(std::uint64_t id, Connection& c, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd, &ev);
}

int Loop::nextWaitMs() const {
    std::optional<Clock::time_point> next;
    if (!deadlines_.empty()) next = deadlines_.begin()->first;
    if (listenPausedUntil_ && (!next || *listenPausedUntil_ < *next)) next = listenPausedUntil_;
    if (!next) return -1;
    auto left = std::chrono::ceil<milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void Loop::end(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    deadlines_.erase({c.deadline, id});
    if (c.box) {
        c.box->close();
        if (auto shared = server()) shared->untrack(c.box);
    }
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
    closeQuietly(c.fd);
    connections_.erase(it);
    if (auto shared = server()) shared->active.fetch_sub(1);
}

void Loop::accept() {
    for (;;) {
        int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            int err = errno;
            switch (err) {
                case EAGAIN:
                    return;
                case EINTR:
                case ECONNABORTED:
                case EPROTO:
                    continue;  // that peer is gone; the next one may be fine
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM: {
                    // Out of descriptors or memory for now: rest, then go on.
                    epoll_event ev{};
                    ev.data.u64 = listenTag;
                    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
                    listenPausedUntil_ = Clock::now() + acceptBackoff;
                    return;
                }
                default:
                    systemLog(std::string("Tarvish socket: accept failed: ") + std::strerror(err));
                    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
                    return;
            }
        }
        auto shared = server();
        if (!shared) return closeQuietly(conn);
        if (!peerIsUs(conn)) {
            systemLog("Tarvish socket: refused a connection from another user");
            closeQuietly(conn);
            continue;
        }
        // A burst of connections is capped: past the cap a few more are served for `ping` only,
        // and past those a connection gets the empty answer at once.
        const int cap = shared->cap.load();
        const int now = shared->active.load();
        if (now >= cap + static_cast<int>(SocketServer::pingReserve)) {
            ::send(conn, emptyAnswer.data(), emptyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            closeQuietly(conn);
            continue;
        }
        std::uint64_t id = nextId_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, conn, &ev) != 0) {
            closeQuietly(conn);  // the peer sees end of file
            continue;
        }
        shared->active.fetch_add(1);
        Connection& c = connections_[id];
        c.fd = conn;
        c.pingOnly = now >= cap;
        setDeadline(id, c, Clock::now() + receiveTimeout_);
    }
}

void Loop::readable(std::uint64_t id, Connection& c) {
    char buffer[LineReader::chunkBytes];
    for (;;) {
        ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pause in the peer's writing: the receive time-out counts from its last bytes.
            setDeadline(id, c, Clock::now() + receiveTimeout_);
            return;
        }
        if (n <= 0) return requestRead(id, c);  // peer closed, or an error
        if (c.reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return requestRead(id, c);
    }
}

// The request is complete (a line, end of file, the byte cap, or the receive time-out).
void Loop::requestRead(std::uint64_t id, Connection& c) {
    if (c.reader.empty()) return end(id);
    std::string text = Text::validUtf8(c.reader.line());
    c.reader = LineReader();
    watch(id, c, 0);  // nothing more is read from this connection
    std::optional<JSONValue> request = JSONValue::parse(text);
    if (!request) {
        std::string invalid(SocketServer::invalidJSONReply);
        return answer(id, c, invalid);
    }
    const std::string kind = request->stringOr("kind");
    if (c.pingOnly && kind != "ping") return answer(id, c, std::string(emptyAnswer));
    c.kind = Text::validUtf8(kind.substr(0, 40));

    auto shared = server();
    if (!shared) return end(id);
    std::weak_ptr<Shared> weak = weak_;
    if (kind == SocketServer::noticeKind) {
        // A notice is never answered: it is handed to the main thread now, and its connection
        // closes at once, whether or not the main thread is free. The hand-over keeps the order
        // of requests, so whatever the same hook sends next is handled after it.
        toMain_.push_back([weak, request = std::move(*request), text = std::move(text)] {
            deliver(weak, request, text, [](std::optional<std::string>) {});
        });
        handToMain();
        return end(id);
    }
    // A joined request: a notice and the request that follows it, handled in one turn of the
    // main thread in that order, and answered as that request is.
    std::optional<JSONValue> notice;
    std::string noticeText;
    if (kind == SocketServer::joinedKind) {
        auto first = (*request)["notice"];
        auto then = (*request)["then"];
        if (first && first->isObject() && first->stringOr("kind") == SocketServer::noticeKind && then &&
            then->isObject()) {
            noticeText = first->json();
            notice = std::move(*first);
            request = std::move(*then);
            text = request->json();
            c.kind = Text::validUtf8(request->stringOr("kind").substr(0, 40));
        }
    }

    auto box = std::make_shared<AnswerBox>(weak_, id, c.fd);
    if (!shared->track(box)) return end(id);
    c.box = box;
    c.waitStart = Clock::now();
    if (pickupTimeout_ < replyTimeout_) {
        c.phase = Phase::picking;
        setDeadline(id, c, c.waitStart + pickupTimeout_);
    } else {
        c.phase = Phase::waiting;
        setDeadline(id, c, c.waitStart + replyTimeout_);
    }
    SocketServer::Reply reply = [box](std::optional<std::string> text) { box->give(std::move(text)); };
    toMain_.push_back([weak, box, notice = std::move(notice), noticeText = std::move(noticeText),
                       request = std::move(*request), text = std::move(text), reply]() {
        box->pickUp();
        if (notice) deliver(weak, *notice, noticeText, [](std::optional<std::string>) {});
        deliver(weak, request, text, reply);
    });
}

// Hands the requests read so far to the main thread, in the order they were read.
void Loop::handToMain() {
    if (toMain_.empty()) return;
    MainQueue::post([requests = std::move(toMain_)] {
        for (const auto& request : requests) request();
    });
    toMain_.clear();
}

void Loop::expire(std::uint64_t id, Connection& c) {
    switch (c.phase) {
        case Phase::reading:
            return requestRead(id, c);
        case Phase::picking:
            if (c.box->expireUnpicked()) {
                // The main thread is stuck; the request still runs when it comes free, unanswered.
                systemLog("Tarvish socket: a \"" + c.kind + "\" request wasn't picked up by the main thread within " +
                          std::to_string(pickupTimeout_.count() / 1000) + " s; answered empty");
                return answer(id, c, std::string(emptyAnswer));
            }
            c.phase = Phase::waiting;
            return setDeadline(id, c, c.waitStart + replyTimeout_);
        case Phase::waiting:
            return answer(id, c, c.box->close());
        case Phase::writing:
            return end(id);  // the peer stopped reading its answer
    }
}

// Writes the answer (a newline added unless it has one) and closes; no text closes at once.
void Loop::answer(std::uint64_t id, Connection& c, std::optional<std::string> text) {
    if (c.box) {
        c.box->close();
        if (auto shared = server()) shared->untrack(c.box);
        c.box.reset();
    }
    if (!text) return end(id);
    if (text->empty() || text->back() != '\n') text->push_back('\n');
    c.out = std::move(*text);
    c.phase = Phase::writing;
    setDeadline(id, c, Clock::now() + replyTimeout_);
    send(id, c);
}

void Loop::send(std::uint64_t id, Connection& c) {
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return watch(id, c, EPOLLOUT);
        if (n <= 0) break;  // a peer that went away fails quietly
        c.out.erase(0, static_cast<std::size_t>(n));
    }
    end(id);
}

void Loop::run() {
    {
        auto shared = server();
        if (!shared) return;
        receiveTimeout_ = milliseconds(shared->receiveTimeoutMs.load());
        replyTimeout_ = milliseconds(shared->replyTimeoutMs.load());
        pickupTimeout_ = milliseconds(shared->pickupTimeoutMs.load());
    }
    epoll_event events[eventsPerTurn];
    for (;;) {
        int ready = ::epoll_wait(epollFd_, events, eventsPerTurn, nextWaitMs());
        if (ready < 0) {
            if (errno == EINTR) continue;
            systemLog(std::string("Tarvish socket: epoll_wait failed: ") + std::strerror(errno));
            break;
        }
        // The time-outs are read again each turn: a test may shorten them after start().
        if (auto shared = server()) {
            receiveTimeout_ = milliseconds(shared->receiveTimeoutMs.load());
            replyTimeout_ = milliseconds(shared->replyTimeoutMs.load());
            pickupTimeout_ = milliseconds(shared->pickupTimeoutMs.load());
        } else {
            break;
        }
        bool stopping = false;
        for (int i = 0; i < ready; ++i) {
            std::uint64_t tag = events[i].data.u64;
            if (tag == listenTag) {
                accept();
            } else if (tag == wakeTag) {
                std::uint64_t count = 0;
                ssize_t n = ::read(wakeFd_, &count, sizeof count);
                (void)n;
                std::vector<std::uint64_t> answered;
                if (auto shared = server()) {
                    std::lock_guard lock(shared->mutex);
                    stopping = shared->stopped;
                    answered.swap(shared->answered);
                } else {
                    stopping = true;
                }
                for (std::uint64_t id : answered) {
                    auto it = connections_.find(id);
                    if (it == connections_.end() || !it->second.box) continue;
                    answer(id, it->second, it->second.box->close());
                }
            } else {
                auto it = connections_.find(tag);
                if (it == connections_.end()) continue;
                Connection& c = it->second;
                if (c.phase == Phase::reading) {
                    readable(tag, c);
                } else if (c.phase == Phase::writing) {
                    send(tag, c);
                }
            }
        }
        if (stopping) break;
        auto now = Clock::now();
        if (listenPausedUntil_ && *listenPausedUntil_ <= now) {
            listenPausedUntil_.reset();
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = listenTag;
            ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
        }
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            std::uint64_t id = deadlines_.begin()->second;
            deadlines_.erase(deadlines_.begin());
            auto it = connections_.find(id);
            if (it != connections_.end()) {
                it->second.deadline = {};
                expire(id, it->second);
            }
        }
        handToMain();
    }
    // Stopped (or the server is gone): every connection still here ends without an answer.
    while (!connections_.empty()) end(connections_.begin()->first);
}

}  // namespace

SocketServer::SocketServer(std::string path) : path_(std::move(path)), shared_(std::make_shared<Shared>()) {}

SocketServer::~SocketServer() { stop(); }

void SocketServer::setOnMessage(OnMessage handler) { shared_->onMessage = std::move(handler); }

void SocketServer::setReplyTimeout(milliseconds timeout) { shared_->replyTimeoutMs = timeout.count(); }

void SocketServer::setReceiveTimeout(milliseconds timeout) { shared_->receiveTimeoutMs = timeout.count(); }

void SocketServer::setPickupTimeout(milliseconds timeout) { shared_->pickupTimeoutMs = timeout.count(); }

void SocketServer::setMaxConnections(std::size_t cap) { shared_->cap = static_cast<int>(cap); }

std::size_t SocketServer::connectionCount() const {
    return static_cast<std::size_t>(std::max(0, shared_->active.load()));
}

std::size_t SocketServer::waitingCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting.size();
}

Status SocketServer::start() {
    if (fd_ >= 0) return okStatus();
    // A socket file left by an earlier run of this process id goes first. Anything that is not
    // a socket stays: bind then fails and says so.
    if (isSocketFile(path_)) ::unlink(path_.c_str());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastFailure_ = StartFailure::socket;
        return TarvishError("socket() failed");
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() > maxPathBytes) {
        ::close(fd);
        lastFailure_ = StartFailure::pathTooLong;
        return TarvishError("socket path too long: " + path_);
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // On Linux the socket file takes its mode from the socket's own inode at bind time, so the
    // file is 0600 from its first moment, with no change to the process-wide umask.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        lastFailure_ = StartFailure::bind;
        return TarvishError(std::string("bind failed: ") + std::strerror(err));
    }
    ::chmod(path_.c_str(), 0600);
    ::listen(fd, listenBacklog);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // accept never blocks the loop

    auto fail = [&](int wakeFd, int epollFd) {
        ::close(fd);
        closeQuietly(wakeFd);
        closeQuietly(epollFd);
        ::unlink(path_.c_str());
        shared_->listenFd = shared_->wakeFd = shared_->epollFd = -1;
        lastFailure_ = StartFailure::socket;
        return TarvishError("socket() failed");
    };
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (wakeFd < 0 || epollFd < 0) return fail(wakeFd, epollFd);
    epoll_event listenEvent{}, wakeEvent{};
    listenEvent.events = wakeEvent.events = EPOLLIN;
    listenEvent.data.u64 = listenTag;
    wakeEvent.data.u64 = wakeTag;
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &listenEvent) != 0 ||
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wakeEvent) != 0)
        return fail(wakeFd, epollFd);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = false;
        shared_->answered.clear();
    }
    shared_->listenFd = fd;
    shared_->wakeFd = wakeFd;
    shared_->epollFd = epollFd;
    try {
        shared_->loop = std::thread([loop = std::make_shared<Loop>(shared_)] { loop->run(); });
    } catch (const std::system_error&) {
        return fail(wakeFd, epollFd);
    }
    fd_ = fd;
    return okStatus();
}

void SocketServer::stop() {
    std::set<std::shared_ptr<AnswerBox>> waiting;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        waiting.swap(shared_->waiting);
    }
    if (shared_->loop.joinable()) {
        wake(shared_->wakeFd);
        shared_->loop.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        if (isSocketFile(path_)) ::unlink(path_.c_str());
        fd_ = -1;
    }
    closeQuietly(shared_->wakeFd);
    closeQuietly(shared_->epollFd);
    shared_->listenFd = shared_->wakeFd = shared_->epollFd = -1;
    for (const auto& box : waiting) box->close();
}

std::optional<std::string> SocketServer::choosePath(const std::string& runDir, pid_t pid, uid_t uid,
                                                    const std::string& tmpRoot) {
    constexpr std::size_t longestNormalPath = 100;
    std::string name = "mac-" + std::to_string(pid) + ".sock";
    std::string normal = runDir + "/" + name;
    if (normal.size() <= longestNormalPath) return normal;

    std::string folder = tmpRoot + "/tarvish-" + std::to_string(uid);
    ::mkdir(folder.c_str(), 0700);  // an existing folder is checked below
    struct stat st {};
    // Anyone may create names in /tmp: use the folder only when it is a real folder of ours.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        systemLog("Tarvish socket failed: " + folder + " is not a folder of this user");
        return std::nullopt;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        systemLog("Tarvish socket failed: can't make " + folder + " private");
        return std::nullopt;
    }
    return folder + "/" + name;
}

}  // namespace tarvish
