#include "app/SocketServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/LineReader.hpp"
#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"

namespace tarvish {
namespace {

using std::chrono::milliseconds;

// How long the accepting thread rests after the system ran out of descriptors or buffers.
constexpr int acceptBackoffMs = 100;

// The one-slot answer of one connection. The first give() before the wait ends is kept; every
// other call, including one that lands after the time-out, is dropped under the same lock.
//
// A request the main thread has not even picked up after `pickup` is not waiting for a person:
// the main thread is busy or hung. Such a wait ends there (notPickedUp), so that no caller hangs
// with it; a request that was picked up keeps the whole wait, which may be a person deciding.
class AnswerBox {
public:
    void give(std::optional<std::string> text) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        text_ = std::move(text);
        ready_.notify_all();
    }
    // The main thread took the request.
    void pickUp() {
        std::lock_guard lock(mutex_);
        pickedUp_ = true;
        ready_.notify_all();
    }
    struct Outcome {
        std::optional<std::string> text;
        bool notPickedUp = false;
    };
    Outcome wait(milliseconds pickup, milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const auto start = std::chrono::steady_clock::now();
        if (!ready_.wait_for(lock, std::min(pickup, timeout), [this] { return closed_ || pickedUp_; }) &&
            pickup < timeout) {
            closed_ = true;
            return {std::nullopt, true};
        }
        ready_.wait_until(lock, start + timeout, [this] { return closed_; });
        closed_ = true;
        return {std::move(text_), false};
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool closed_ = false;
    bool pickedUp_ = false;
    std::optional<std::string> text_;
};

// The empty answer: for a hook it means "nothing to say" (and, for the gate, "allow").
constexpr std::string_view emptyAnswer = "\n";

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Writes every byte, going on after partial writes; a peer that went away fails quietly.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool isSocketFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

timeval toTimeval(milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

}  // namespace

struct SocketServer::Shared {
    OnMessage onMessage;  // main thread only
    std::atomic<long long> replyTimeoutMs{std::chrono::duration_cast<milliseconds>(defaultReplyTimeout).count()};
    std::atomic<long long> receiveTimeoutMs{
        std::chrono::duration_cast<milliseconds>(defaultReceiveTimeout).count()};
    std::atomic<long long> pickupTimeoutMs{std::chrono::duration_cast<milliseconds>(defaultPickupTimeout).count()};

    // Connections now served; shared with the accepting thread and the connection threads,
    // which outlive nothing but may outlive the server.
    struct Connections {
        std::atomic<int> active{0};
        std::atomic<int> cap{static_cast<int>(defaultMaxConnections)};
    };
    std::shared_ptr<Connections> connections = std::make_shared<Connections>();

    mutable std::mutex mutex;
    bool stopped = false;
    std::set<std::shared_ptr<AnswerBox>> waiting;

    int listenFd = -1;
    int wakeFd = -1;  // an eventfd that ends the accepting thread's poll
    std::thread acceptor;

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
};

namespace {

// Only the user who runs the application may talk to it. Root's socket is 0600 in a 0700
// folder, but a descriptor can be passed on; the peer's credentials are checked anyway.
bool peerIsUs(int conn) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

using Connections = SocketServer::Shared::Connections;

// Counts one connection for as long as its thread serves it.
class Counted {
public:
    explicit Counted(std::shared_ptr<Connections> c) : c_(std::move(c)) {}
    ~Counted() { c_->active.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    std::shared_ptr<Connections> c_;
};

// pingOnly: the connection came past the cap, into the few kept for `ping`; any other request
// there gets the empty answer without reaching the main thread.
void serveConnection(int conn, std::weak_ptr<SocketServer::Shared> weak, std::shared_ptr<Connections> connections,
                     bool pingOnly) {
    Counted counted(std::move(connections));
    milliseconds receiveTimeout{0}, replyTimeout{0}, pickupTimeout{0};
    {
        auto shared = weak.lock();
        if (!shared) return closeQuietly(conn);
        receiveTimeout = milliseconds(shared->receiveTimeoutMs.load());
        replyTimeout = milliseconds(shared->replyTimeoutMs.load());
        pickupTimeout = milliseconds(shared->pickupTimeoutMs.load());
    }
    if (!peerIsUs(conn)) {
        systemLog("Tarvish socket: refused a connection from another user");
        return closeQuietly(conn);
    }
    timeval tv = toTimeval(receiveTimeout);
    ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    LineReader reader = LineReader::readFrom(conn);
    if (reader.empty()) return closeQuietly(conn);
    std::string text = Text::validUtf8(reader.line());
    std::optional<JSONValue> request = JSONValue::parse(text);
    if (!request) {
        std::string answer(SocketServer::invalidJSONReply);
        answer.push_back('\n');
        writeAll(conn, answer);
        return closeQuietly(conn);
    }

    const std::string kind = request->stringOr("kind");
    if (pingOnly && kind != "ping") {
        writeAll(conn, emptyAnswer);
        return closeQuietly(conn);
    }

    auto box = std::make_shared<AnswerBox>();
    {
        auto shared = weak.lock();
        if (!shared || !shared->track(box)) return closeQuietly(conn);
    }
    SocketServer::Reply reply = [box](std::optional<std::string> answer) { box->give(std::move(answer)); };
    MainQueue::post([weak, box, request = std::move(*request), text = std::move(text), reply]() {
        box->pickUp();
        auto shared = weak.lock();
        if (!shared || !shared->onMessage) return reply(std::nullopt);
        try {
            shared->onMessage(request, text, reply);
        } catch (const std::exception& e) {
            systemLog(std::string("Tarvish socket: request handler failed: ") + e.what());
            reply(std::nullopt);
        }
    });

    auto [answer, notPickedUp] = box->wait(pickupTimeout, replyTimeout);
    if (auto shared = weak.lock()) shared->untrack(box);
    if (notPickedUp) {
        // The main thread is stuck; the request still runs when it comes free, unanswered.
        systemLog("Tarvish socket: a \"" + Text::validUtf8(kind.substr(0, 40)) + "\" request wasn't picked up by the main thread within " +
                  std::to_string(pickupTimeout.count() / 1000) + " s; answered empty");
        answer = std::string(emptyAnswer);
    }
    if (answer) {
        if (answer->empty() || answer->back() != '\n') answer->push_back('\n');
        writeAll(conn, *answer);
    }
    closeQuietly(conn);
}

void acceptLoop(std::shared_ptr<SocketServer::Shared> shared) {
    std::weak_ptr<SocketServer::Shared> weak = shared;
    const int listenFd = shared->listenFd, wakeFd = shared->wakeFd;
    const std::shared_ptr<Connections> connections = shared->connections;
    shared.reset();  // connections and this loop hold the server only weakly
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            systemLog(std::string("Tarvish socket: poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;  // stop() was called
        int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            int err = errno;
            switch (err) {
                case EINTR:
                case EAGAIN:
                case ECONNABORTED:
                case EPROTO:
                    continue;  // that peer is gone; the next one may be fine
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM: {
                    // Out of descriptors or memory for now: rest, then go on (waking for stop()).
                    pollfd wake{wakeFd, POLLIN, 0};
                    if (::poll(&wake, 1, acceptBackoffMs) > 0) return;
                    continue;
                }
                default:
                    systemLog(std::string("Tarvish socket: accept failed: ") + std::strerror(err));
                    return;
            }
        }
        // A burst of connections must not become a burst of threads: past the cap a few more are
        // served for `ping` only, and past those a connection gets the empty answer at once.
        const int cap = connections->cap.load();
        const int now = connections->active.fetch_add(1);
        if (now >= cap + static_cast<int>(SocketServer::pingReserve)) {
            connections->active.fetch_sub(1);
            ::send(conn, emptyAnswer.data(), emptyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            closeQuietly(conn);
            continue;
        }
        try {
            std::thread(serveConnection, conn, weak, connections, now >= cap).detach();
        } catch (const std::system_error&) {
            connections->active.fetch_sub(1);
            closeQuietly(conn);  // no thread for it: the peer sees end of file
        }
    }
}

}  // namespace

SocketServer::SocketServer(std::string path) : path_(std::move(path)), shared_(std::make_shared<Shared>()) {}

SocketServer::~SocketServer() { stop(); }

void SocketServer::setOnMessage(OnMessage handler) { shared_->onMessage = std::move(handler); }

void SocketServer::setReplyTimeout(milliseconds timeout) { shared_->replyTimeoutMs = timeout.count(); }

void SocketServer::setReceiveTimeout(milliseconds timeout) { shared_->receiveTimeoutMs = timeout.count(); }

void SocketServer::setPickupTimeout(milliseconds timeout) { shared_->pickupTimeoutMs = timeout.count(); }

void SocketServer::setMaxConnections(std::size_t cap) { shared_->connections->cap = static_cast<int>(cap); }

std::size_t SocketServer::connectionCount() const {
    return static_cast<std::size_t>(std::max(0, shared_->connections->active.load()));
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
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // accept never blocks after poll

    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        ::unlink(path_.c_str());
        lastFailure_ = StartFailure::socket;
        return TarvishError("socket() failed");
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = false;
    }
    shared_->listenFd = fd;
    shared_->wakeFd = wake;
    try {
        shared_->acceptor = std::thread(acceptLoop, shared_);
    } catch (const std::system_error&) {
        ::close(fd);
        ::close(wake);
        ::unlink(path_.c_str());
        shared_->listenFd = shared_->wakeFd = -1;
        lastFailure_ = StartFailure::socket;
        return TarvishError("socket() failed");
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
    if (shared_->acceptor.joinable()) {
        std::uint64_t one = 1;
        ssize_t n = ::write(shared_->wakeFd, &one, sizeof one);
        (void)n;  // an eventfd write of 1 cannot fail short of a counter overflow
        shared_->acceptor.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        if (isSocketFile(path_)) ::unlink(path_.c_str());
        fd_ = -1;
    }
    closeQuietly(shared_->wakeFd);
    shared_->listenFd = shared_->wakeFd = -1;
    for (const auto& box : waiting) box->give(std::nullopt);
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
