#pragma once
// PhoneHost is the local side of the phone link's transport: a WebSocket listener on a port the
// system picks, its connections (one whole text message in, one out) and the mDNS record that
// lets a phone on the same network find it. The link talks to it only through this interface,
// so tests can stand a fake in its place. Main thread.
#include <functional>
#include <memory>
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

    // libsoup's WebSocket server and Avahi.
    static std::shared_ptr<PhoneHost> standard();
};

}  // namespace tarvish
