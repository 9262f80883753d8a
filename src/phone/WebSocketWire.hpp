#pragma once
// The server side of the WebSocket wire (RFC 6455), on bytes only: the client's opening request
// read and answered, and the frames a client sends read under a message limit. The limit is
// applied to each frame's header, before its payload is read, and to a fragmented message as a
// whole, so no client can make the reader hold more than the limit. No extension is offered:
// a frame with a reserved bit set is a protocol error, as is an unmasked one. Text is handed on
// as bytes; whether it is valid UTF-8 is the receiver's business. Any thread, one reader each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish::WebSocketWire {

// The close codes this side sends.
constexpr std::uint16_t closeNormal = 1000;
constexpr std::uint16_t closeProtocolError = 1002;
constexpr std::uint16_t closeTooBig = 1009;

// The longest opening request taken; a longer one is refused.
constexpr std::size_t maxRequest = 8 * 1024;

struct Request {
    enum class State { more, upgrade, refused };
    State state = State::more;
    std::string answer;    // upgrade: the 101 response; refused: an HTTP error response
    std::size_t used = 0;  // upgrade: the request's length (what follows is the first frames)
};
// Reads the opening request from the bytes received so far.
Request readRequest(std::string_view received);

// The server's frames: one unfragmented, unmasked frame each.
std::string textFrame(std::string_view text);
std::string closeFrame(std::uint16_t code);
std::string pongFrame(std::string_view payload);

class Reader {
public:
    explicit Reader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    struct Event {
        enum class Kind { message, ping, close, failed };
        Kind kind = Kind::message;
        bool text = false;        // message: a text message (else binary)
        std::string data;         // message: its bytes; ping: the payload to send back
        std::uint16_t code = 0;   // close: the client's code (1005 when it gave none); failed: the code to close with
    };
    // Reads the bytes, appending what they complete to `events`. After a close or a failure the
    // rest is skipped without being kept, frame by frame, up to the client's own close frame:
    // `closed()` tells when that came.
    void feed(std::string_view bytes, std::vector<Event>& events);
    // The client has sent its close frame (or failed and then sent it).
    bool closed() const { return sawClose_; }
    // A close or a failure was read; nothing more is delivered.
    bool ended() const { return ended_; }

private:
    void frameDone(std::vector<Event>& events);
    void fail(std::uint16_t code, std::vector<Event>& events);

    std::size_t maxMessage_;
    // The frame being read.
    unsigned char header_[14] = {};
    std::size_t headerHave_ = 0;
    bool inPayload_ = false;
    std::uint64_t payloadLeft_ = 0;
    std::uint64_t payloadRead_ = 0;
    unsigned char mask_[4] = {};
    bool fin_ = false;
    int opcode_ = 0;
    bool keep_ = true;        // the payload is kept (false while skipping)
    std::string control_;     // a control frame's payload (at most 125 bytes)
    // The message being put together from its fragments.
    bool inMessage_ = false;
    bool messageText_ = false;
    std::string message_;
    bool ended_ = false;
    bool skipFrames_ = false;  // after a refused message: frames are still told apart, to see the close
    bool sawClose_ = false;
};

}  // namespace tarvish::WebSocketWire
