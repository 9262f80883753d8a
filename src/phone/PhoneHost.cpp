#include "phone/PhoneHost.hpp"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "phone/WebSocketWire.hpp"
#include "platform/LateLibrary.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

// Bytes read from one socket per turn of the main loop, so that a fast client cannot hold it.
constexpr std::size_t readChunk = 64 * 1024;
// Connections taken from one listening socket per turn.
constexpr int acceptsPerTurn = 64;
// How long a listening socket rests after the process ran out of descriptors or buffers.
constexpr double restSeconds = 0.1;

class SocketHost;

// One client's socket: its opening handshake, then its WebSocket messages, then its closing.
class SocketConnection : public PhoneConnection, public std::enable_shared_from_this<SocketConnection> {
public:
    enum class Phase { handshake, open, closing, done };

    SocketConnection(SocketHost& host, int fd, std::uint64_t number)
        : host_(host), fd_(fd), number_(number), reader_(PhoneHost::maxMessage) {}
    ~SocketConnection() override { cut(false); }

    void begin();
    void send(const std::string& text) override {
        if (phase_ != Phase::open) return;
        out_.append(WebSocketWire::textFrame(text));
        flush();
    }
    void close() override {
        if (phase_ == Phase::open) startClosing(WebSocketWire::closeNormal);
        else if (phase_ == Phase::handshake) cut(true);
    }
    // Closes the socket now; onClosed follows when `tell`.
    void cut(bool tell);

    Phase phase() const { return phase_; }
    std::uint64_t number() const { return number_; }

private:
    static gboolean readable(gint, GIOCondition, gpointer data);
    static gboolean writable(gint, GIOCondition, gpointer data);
    void read();
    void handshake(std::string_view bytes);
    void frames(std::string_view bytes);
    void startClosing(std::uint16_t code);
    void startLinger();
    void flush();
    void flushed();

    SocketHost& host_;
    int fd_;
    std::uint64_t number_;
    Phase phase_ = Phase::handshake;
    guint readId_ = 0, writeId_ = 0;
    std::string request_;        // the opening request as received so far
    WebSocketWire::Reader reader_;
    std::string out_;            // bytes waiting to be written
    std::size_t outAt_ = 0;
    bool refused_ = false;       // the opening request was answered with an error
    bool wroteEnd_ = false;      // the socket's sending side was shut
    bool peerDone_ = false;      // the client sent its close frame, or its side ended
    Timer deadline_;
};

// Avahi's client, its GLib main loop and its common part (with libdbus below them), opened when
// the phone link first advertises itself, not at every start.
struct AvahiCalls {
    decltype(&avahi_glib_poll_new) pollNew = nullptr;
    decltype(&avahi_glib_poll_free) pollFree = nullptr;
    decltype(&avahi_glib_poll_get) pollGet = nullptr;
    decltype(&avahi_client_new) clientNew = nullptr;
    decltype(&avahi_client_free) clientFree = nullptr;
    decltype(&avahi_client_errno) clientErrno = nullptr;
    decltype(&avahi_entry_group_new) groupNew = nullptr;
    decltype(&avahi_entry_group_reset) groupReset = nullptr;
    decltype(&avahi_entry_group_get_client) groupClient = nullptr;
    decltype(&avahi_entry_group_is_empty) groupIsEmpty = nullptr;
    decltype(&avahi_entry_group_add_service) groupAddService = nullptr;
    decltype(&avahi_entry_group_commit) groupCommit = nullptr;
    decltype(&avahi_strerror) strerror = nullptr;
    decltype(&avahi_alternative_service_name) alternativeName = nullptr;
    decltype(&avahi_free) free = nullptr;
};

const AvahiCalls* avahi() {
    static const AvahiCalls* loaded = []() -> const AvahiCalls* {
        static AvahiCalls c;
        LateLibrary common(TARVISH_AVAHI_COMMON_LIBRARY, "phone link mDNS");
        common.get("avahi_strerror", c.strerror).get("avahi_alternative_service_name", c.alternativeName);
        common.get("avahi_free", c.free);
        LateLibrary client(TARVISH_AVAHI_CLIENT_LIBRARY, "phone link mDNS");
        client.get("avahi_client_new", c.clientNew).get("avahi_client_free", c.clientFree);
        client.get("avahi_client_errno", c.clientErrno).get("avahi_entry_group_new", c.groupNew);
        client.get("avahi_entry_group_reset", c.groupReset).get("avahi_entry_group_get_client", c.groupClient);
        client.get("avahi_entry_group_is_empty", c.groupIsEmpty);
        client.get("avahi_entry_group_add_service", c.groupAddService).get("avahi_entry_group_commit", c.groupCommit);
        LateLibrary glib(TARVISH_AVAHI_GLIB_LIBRARY, "phone link mDNS");
        glib.get("avahi_glib_poll_new", c.pollNew).get("avahi_glib_poll_free", c.pollFree);
        glib.get("avahi_glib_poll_get", c.pollGet);
        return common.complete() && client.complete() && glib.complete() ? &c : nullptr;
    }();
    return loaded;
}

// The mDNS record, kept through daemon restarts and name collisions. Without Avahi's libraries
// there is none, and the trace says so (as it does when the daemon is not running).
class Advert {
public:
    Advert(std::string name, int port) : av_(avahi()), name_(std::move(name)), port_(port) {
        if (!av_) {
            trace("phone: not advertised on the local network: Avahi's client libraries are missing");
            return;
        }
        poll_ = av_->pollNew(nullptr, G_PRIORITY_DEFAULT);
        connect();
    }
    ~Advert() {
        if (client_) av_->clientFree(client_);  // frees the entry group too
        if (poll_) av_->pollFree(poll_);
    }

private:
    void connect() {
        int error = 0;
        client_ = av_->clientNew(av_->pollGet(poll_), AVAHI_CLIENT_NO_FAIL, &Advert::clientChanged, this, &error);
        if (!client_) trace(std::string("phone: no mDNS client (") + av_->strerror(error) + ")");
    }
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<Advert*>(data);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING: self->publish(client); break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                if (self->group_) self->av_->groupReset(self->group_);
                break;
            case AVAHI_CLIENT_CONNECTING: trace("phone: the mDNS daemon is not running; advertising once it is"); break;
            case AVAHI_CLIENT_FAILURE:
                trace(std::string("phone: mDNS failed (") + self->av_->strerror(self->av_->clientErrno(client)) + ")");
                if (self->av_->clientErrno(client) == AVAHI_ERR_DISCONNECTED) {
                    // The daemon went away: start over, waiting for it to come back.
                    MainQueue::post([self, client] {
                        if (self->client_ != client) return;
                        self->av_->clientFree(self->client_);
                        self->client_ = nullptr;
                        self->group_ = nullptr;
                        self->connect();
                    });
                }
                break;
        }
    }
    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<Advert*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            trace("phone: advertised as " + self->name_);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->rename();
            self->av_->groupReset(group);
            self->publish(self->av_->groupClient(group));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            trace(std::string("phone: mDNS record failed (") +
                  self->av_->strerror(self->av_->clientErrno(self->av_->groupClient(group))) + ")");
        }
    }
    void rename() {
        char* next = av_->alternativeName(name_.c_str());
        name_ = next;
        av_->free(next);
    }
    void publish(AvahiClient* client) {
        if (!group_) group_ = av_->groupNew(client, &Advert::groupChanged, this);
        if (!group_) return;
        if (!av_->groupIsEmpty(group_)) return;
        for (int tries = 0; tries < 16; ++tries) {
            int r = av_->groupAddService(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                         name_.c_str(), "_tarvish._tcp", nullptr, nullptr,
                                         static_cast<uint16_t>(port_), nullptr);
            if (r == AVAHI_ERR_COLLISION) {
                rename();
                av_->groupReset(group_);
                continue;
            }
            if (r < 0) {
                trace(std::string("phone: mDNS record not added (") + av_->strerror(r) + ")");
                return;
            }
            av_->groupCommit(group_);
            return;
        }
    }

    const AvahiCalls* av_;
    std::string name_;
    int port_;
    AvahiGLibPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

class SocketHost : public PhoneHost {
public:
    ~SocketHost() override { stop(); }

    int listen(Accept accept) override;
    void advertise(const std::string& name, int port) override { advert_ = std::make_unique<Advert>(name, port); }
    void stop() override;
    PhoneHostCounts counts() const override {
        PhoneHostCounts c;
        c.connections = live_.size();
        for (const auto& [n, conn] : live_)
            if (conn->phase() == SocketConnection::Phase::handshake) ++c.handshaking;
        c.rests = rests_;
        return c;
    }

    // A connection finished its handshake: the link takes it.
    void opened(const std::shared_ptr<SocketConnection>& connection) {
        if (accept_) accept_(connection);
    }
    // A connection's socket is closed: let go of it on a later turn (it is inside its own call).
    void forget(SocketConnection* gone) {
        auto it = live_.find(gone->number());
        if (it == live_.end()) return;
        auto keep = it->second;
        live_.erase(it);
        MainQueue::post([keep] {});
    }

private:
    struct Listening {
        SocketHost* host = nullptr;
        int fd = -1;
        guint source = 0;
        Timer rest;
    };
    static gboolean acceptable(gint fd, GIOCondition, gpointer data);
    void acceptFrom(Listening& l);
    void watch(Listening& l);
    // Past the bound of handshakes and closings, the oldest of them is cut.
    void cutOldestUnsettled(std::size_t keepBelow);

    Accept accept_;
    std::vector<std::unique_ptr<Listening>> listening_;
    std::map<std::uint64_t, std::shared_ptr<SocketConnection>> live_;  // in the order accepted
    std::uint64_t next_ = 0;
    unsigned rests_ = 0;
    std::unique_ptr<Advert> advert_;
};

// ----- The listener ------------------------------------------------------------------------------

// A listening socket on every address of one family, on `port` (0: the system picks).
int listeningSocket(int family, int port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET6) {
        // IPv6 only: the IPv4 socket beside it takes IPv4.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

int SocketHost::listen(Accept accept) {
    stop();
    accept_ = std::move(accept);
    int port = 0;
    const int v4 = listeningSocket(AF_INET, 0);
    if (v4 >= 0) port = boundPort(v4);
    // IPv6 on the same port; a machine without IPv6 keeps IPv4 alone, one without IPv4 IPv6 alone.
    const int v6 = listeningSocket(AF_INET6, port);
    if (v4 < 0 && v6 >= 0) port = boundPort(v6);
    if (v4 >= 0 && v6 < 0) trace("phone: listening on IPv4 only");
    for (int fd : {v4, v6}) {
        if (fd < 0) continue;
        auto l = std::make_unique<Listening>();
        l->host = this;
        l->fd = fd;
        watch(*l);
        listening_.push_back(std::move(l));
    }
    if (listening_.empty()) {
        trace(std::string("phone: no listener (") + std::strerror(errno) + ")");
        return 0;
    }
    return port;
}

void SocketHost::watch(Listening& l) {
    l.source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, l.fd, G_IO_IN, &SocketHost::acceptable, &l, nullptr);
}

gboolean SocketHost::acceptable(gint, GIOCondition, gpointer data) {
    auto* l = static_cast<Listening*>(data);
    l->host->acceptFrom(*l);
    return l->source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void SocketHost::acceptFrom(Listening& l) {
    for (int i = 0; i < acceptsPerTurn; ++i) {
        const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
                case EINTR:
                case ECONNABORTED:
                case EPROTO:
                    continue;  // that client is gone; the next may be fine
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM: {
                    // Out of descriptors or memory: a client still in its handshake gives one
                    // back, and the socket rests a moment instead of waking the loop at once.
                    if (rests_++ == 0) trace(std::string("phone: the listener rests (") + std::strerror(errno) + ")");
                    cutOldestUnsettled(0);
                    l.source = 0;  // the source ends when this call returns
                    Listening* resting = &l;
                    l.rest = MainQueue::after(restSeconds, [this, resting] { watch(*resting); });
                    return;
                }
                default:
                    return;  // EAGAIN: no more for now
            }
        }
        cutOldestUnsettled(maxUnsettled);
        auto connection = std::make_shared<SocketConnection>(*this, fd, next_++);
        live_[connection->number()] = connection;
        connection->begin();
    }
}

void SocketHost::cutOldestUnsettled(std::size_t keepBelow) {
    std::size_t unsettled = 0;
    SocketConnection* oldest = nullptr;
    for (const auto& [n, conn] : live_) {
        if (conn->phase() != SocketConnection::Phase::handshake && conn->phase() != SocketConnection::Phase::closing)
            continue;
        if (!oldest) oldest = conn.get();
        ++unsettled;
    }
    if (oldest && unsettled >= keepBelow) oldest->cut(true);
}

void SocketHost::stop() {
    advert_.reset();
    for (auto& l : listening_) {
        if (l->source) g_source_remove(l->source);
        l->rest.cancel();
        ::close(l->fd);
    }
    listening_.clear();
    auto live = std::move(live_);
    live_.clear();
    for (auto& [n, conn] : live) conn->cut(true);
}

// ----- One connection ----------------------------------------------------------------------------

void SocketConnection::begin() {
    readId_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 &SocketConnection::readable, this, nullptr);
    std::weak_ptr<SocketConnection> weak = weak_from_this();
    deadline_ = MainQueue::after(PhoneHost::handshakeSeconds, [weak] {
        if (auto self = weak.lock(); self && self->phase_ == Phase::handshake) self->cut(true);
    });
}

gboolean SocketConnection::readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketConnection*>(data);
    auto keep = self->shared_from_this();
    self->read();
    return self->readId_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean SocketConnection::writable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketConnection*>(data);
    auto keep = self->shared_from_this();
    self->flush();
    return self->writeId_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void SocketConnection::read() {
    static char buffer[readChunk];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        cut(true);
        return;
    }
    if (n == 0) {
        // The client's side ended: whatever is still to be written cannot matter to it.
        cut(true);
        return;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    switch (phase_) {
        case Phase::handshake: handshake(bytes); break;
        case Phase::open:
        case Phase::closing: frames(bytes); break;
        case Phase::done: break;
    }
}

void SocketConnection::handshake(std::string_view bytes) {
    request_.append(bytes);
    const auto request = WebSocketWire::readRequest(request_);
    if (request.state == WebSocketWire::Request::State::more) return;
    out_.append(request.answer);
    if (request.state == WebSocketWire::Request::State::refused) {
        // Answered, then closed once the answer is out; what else it sends is not read.
        refused_ = true;
        phase_ = Phase::closing;
        std::string().swap(request_);
        startLinger();
        flush();
        return;
    }
    deadline_.cancel();
    phase_ = Phase::open;
    const std::string rest = request_.substr(request.used);
    std::string().swap(request_);
    flush();
    if (phase_ != Phase::open) return;
    host_.opened(shared_from_this());
    if (!rest.empty() && phase_ != Phase::done) frames(rest);
}

void SocketConnection::frames(std::string_view bytes) {
    if (refused_) return;
    std::vector<WebSocketWire::Reader::Event> events;
    reader_.feed(bytes, events);
    for (auto& event : events) {
        using Kind = WebSocketWire::Reader::Event::Kind;
        switch (event.kind) {
            case Kind::message:
                if (phase_ == Phase::open && onMessage) onMessage(event.data, event.text);
                break;
            case Kind::ping:
                if (phase_ == Phase::open) {
                    out_.append(WebSocketWire::pongFrame(event.data));
                    flush();
                }
                break;
            case Kind::close:
                // The client closes: the same code goes back (a plain close when it gave none),
                // unless this side's close is out already.
                peerDone_ = true;
                if (phase_ == Phase::open) startClosing(event.code == 1005 ? WebSocketWire::closeNormal : event.code);
                else flush();
                break;
            case Kind::failed:
                if (phase_ == Phase::open) startClosing(event.code);
                break;
        }
        if (phase_ == Phase::done) return;
    }
    if (phase_ == Phase::closing && reader_.closed() && !peerDone_) {
        peerDone_ = true;
        flush();
    }
}

void SocketConnection::startClosing(std::uint16_t code) {
    phase_ = Phase::closing;
    out_.append(WebSocketWire::closeFrame(code));
    startLinger();
    flush();
}

void SocketConnection::startLinger() {
    std::weak_ptr<SocketConnection> weak = weak_from_this();
    deadline_ = MainQueue::after(PhoneHost::lingerSeconds, [weak] {
        if (auto self = weak.lock()) self->cut(true);
    });
}

void SocketConnection::flush() {
    while (outAt_ < out_.size() && phase_ != Phase::done) {
        const ssize_t n = ::send(fd_, out_.data() + outAt_, out_.size() - outAt_, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!writeId_)
                    writeId_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd_, G_IO_OUT, &SocketConnection::writable, this, nullptr);
                return;
            }
            cut(true);
            return;
        }
        outAt_ += static_cast<std::size_t>(n);
    }
    if (phase_ == Phase::done) return;
    out_.clear();
    outAt_ = 0;
    if (writeId_) {
        g_source_remove(writeId_);
        writeId_ = 0;
    }
    flushed();
}

void SocketConnection::flushed() {
    if (phase_ != Phase::closing) return;
    // Everything of ours is out, the close frame last: the sending side ends. The socket itself
    // is closed once the client has closed too (or the linger ends), so that bytes of its still
    // in flight are read and dropped rather than answered with a reset.
    if (!wroteEnd_) {
        wroteEnd_ = true;
        ::shutdown(fd_, SHUT_WR);
    }
    if (peerDone_) cut(true);
}

void SocketConnection::cut(bool tell) {
    if (phase_ == Phase::done) return;
    phase_ = Phase::done;
    deadline_.cancel();
    if (readId_) g_source_remove(readId_);
    if (writeId_) g_source_remove(writeId_);
    readId_ = writeId_ = 0;
    ::close(fd_);
    fd_ = -1;
    std::string().swap(out_);
    std::string().swap(request_);
    if (!tell) return;
    auto keep = shared_from_this();
    if (onClosed) onClosed();
    host_.forget(this);
}

}  // namespace

std::shared_ptr<PhoneHost> PhoneHost::standard() { return std::make_shared<SocketHost>(); }

}  // namespace tarvish
