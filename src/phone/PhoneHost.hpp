#pragma once
// PhoneHost is the local side of the phone link's transport: a WebSocket listener on a port the
// system picks, its connections (one whole text message in, one out) and the mDNS record that
// lets a phone on the same network find it. The link talks to it only through this interface,
// so tests can stand a fake in its place. Main thread.
//
// The listener faces the whole local network, so it holds every client to bounds before the
// link sees it: the opening handshake must end within a deadline, a message may not pass the
// limit (refused on its frame's header, before its payload is read), connections still in their
// handshake or their closing are bounded in number (the oldest goes first), and running out of
// file descriptors only rests the listener for a moment.
#include <functional>
#include <memory>
#include <cstddef>
#include <string>

namespace tarvish {

// One phone's WebSocket connection.
class PhoneConnection {
public:
    virtual ~PhoneConnection() = default;
    // Sends one text message; nothing happens unless the connection is open.
    virtual void send(const std::string& text) = 0;
    // Closes the connection; onClosed follows.
    virtual void close() = 0;

    // One whole message; `text` is false for a binary message.
    std::function<void(const std::string& bytes, bool text)> onMessage;
    // The connection ended (closed by either side, failed, or too large a message).
    std::function<void()> onClosed;
};

// What the standard listener holds (tests and traces).
struct PhoneHostCounts {
    std::size_t connections = 0;  // open sockets, handshakes included
    std::size_t handshaking = 0;  // sockets still in their opening handshake
    unsigned rests = 0;           // times the listener rested after running out of descriptors
};

class PhoneHost {
public:
    virtual ~PhoneHost() = default;
    using Accept = std::function<void(std::shared_ptr<PhoneConnection>)>;
    // Starts listening; the port, or 0 when no listener could be made. New connections go to
    // `accept`, which sets their callbacks before returning.
    virtual int listen(Accept accept) = 0;
    // Advertises the listener as `name` of type _tarvish._tcp (another name on a collision).
    // A missing mDNS daemon is only traced: the record appears once the daemon does.
    virtual void advertise(const std::string& name, int port) = 0;
    // Stops listening and advertising; the open connections are closed.
    virtual void stop() = 0;
    virtual PhoneHostCounts counts() const { return {}; }

    // The most a phone's message may hold: a long paste is well under it.
    static constexpr std::size_t maxMessage = 2 * 1024 * 1024;
    // How long a client may take over its opening handshake, and how long a closing connection
    // waits for the client's own close before it is cut.
    static constexpr double handshakeSeconds = 10;
    static constexpr double lingerSeconds = 2;
    // Connections in their handshake or their closing: past this many the oldest is cut.
    static constexpr std::size_t maxUnsettled = 128;

    // A WebSocket listener on every address of the computer (IPv4, and IPv6 where there is
    // one) on the main loop, and Avahi.
    static std::shared_ptr<PhoneHost> standard();
};

}  // namespace tarvish
