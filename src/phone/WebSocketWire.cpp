#include "phone/WebSocketWire.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "platform/Crypto.hpp"
#include "platform/Text.hpp"

namespace tarvish::WebSocketWire {

namespace {

constexpr std::string_view acceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

constexpr int opContinuation = 0x0, opText = 0x1, opBinary = 0x2, opClose = 0x8, opPing = 0x9, opPong = 0xA;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

// Whether a comma-separated header value holds the token, compared without case.
bool hasToken(std::string_view value, std::string_view token) {
    const std::string wanted = lower(token);
    while (!value.empty()) {
        auto comma = value.find(',');
        if (lower(Text::trim(std::string(value.substr(0, comma)))) == wanted) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::string refusal(const char* status, const char* extra = "") {
    return std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

// Sec-WebSocket-Accept: base64 of the SHA-1 of the client's key and the protocol's fixed text.
std::string acceptValue(const std::string& key) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
    const std::string input = key + std::string(acceptSuffix);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(input.data()), static_cast<gssize>(input.size()));
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    return Crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string frame(int opcode, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 10);
    out.push_back(static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        out.push_back(static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        const std::uint64_t n = payload.size();
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    out.append(payload);
    return out;
}

}  // namespace

Request readRequest(std::string_view received) {
    Request r;
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > maxRequest) {
        if (received.size() >= maxRequest) {
            r.state = Request::State::refused;
            r.answer = refusal("431 Request Header Fields Too Large");
        }
        return r;
    }
    r.state = Request::State::refused;
    std::string_view head = received.substr(0, end + 2);
    auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    // "GET <target> HTTP/1.1" (or a later 1.x).
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace || requestLine.substr(0, firstSpace) != "GET") {
        r.answer = refusal("400 Bad Request");
        return r;
    }
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '1' || version[7] > '9') {
        r.answer = refusal("400 Bad Request");
        return r;
    }
    std::string upgrade, connection, wsVersion, key;
    while (!head.empty()) {
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head.remove_prefix(lineEnd + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lower(line.substr(0, colon));
        const std::string value = Text::trim(std::string(line.substr(colon + 1)));
        if (name == "upgrade") upgrade = value;
        else if (name == "connection") connection = value;
        else if (name == "sec-websocket-version") wsVersion = value;
        else if (name == "sec-websocket-key") key = value;
    }
    if (!hasToken(upgrade, "websocket") || !hasToken(connection, "upgrade")) {
        r.answer = refusal("400 Bad Request");
        return r;
    }
    if (wsVersion != "13") {
        r.answer = refusal("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
        return r;
    }
    auto nonce = Crypto::base64Decode(key);
    if (!nonce || nonce->size() != 16) {
        r.answer = refusal("400 Bad Request");
        return r;
    }
    r.state = Request::State::upgrade;
    r.used = end + 4;
    r.answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
               acceptValue(key) + "\r\n\r\n";
    return r;
}

std::string textFrame(std::string_view text) { return frame(opText, text); }

std::string closeFrame(std::uint16_t code) {
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return frame(opClose, std::string_view(payload, 2));
}

std::string pongFrame(std::string_view payload) { return frame(opPong, payload.substr(0, 125)); }

// ----- Reader ------------------------------------------------------------------------------------

void Reader::fail(std::uint16_t code, std::vector<Event>& events) {
    Event e;
    e.kind = Event::Kind::failed;
    e.code = code;
    events.push_back(std::move(e));
    ended_ = true;
    std::string().swap(message_);
    inMessage_ = false;
}

void Reader::feed(std::string_view bytes, std::vector<Event>& events) {
    while (!bytes.empty()) {
        // After the client's close frame, or a frame that broke the protocol, nothing more is
        // read: the bytes can no longer be trusted to be frames.
        if (sawClose_ || (ended_ && !skipFrames_)) return;

        if (!inPayload_) {
            // The header: two bytes, then the extended length and the mask.
            const bool sized = headerHave_ >= 2;
            std::size_t need = 2;
            if (sized) {
                const unsigned length7 = header_[1] & 0x7F;
                need += length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
                if (header_[1] & 0x80) need += 4;
            }
            const std::size_t take = std::min(need - headerHave_, bytes.size());
            std::memcpy(header_ + headerHave_, bytes.data(), take);
            headerHave_ += take;
            bytes.remove_prefix(take);
            if (!sized && headerHave_ == 2) continue;  // now the full header's length is known
            if (headerHave_ < need) return;

            fin_ = (header_[0] & 0x80) != 0;
            opcode_ = header_[0] & 0x0F;
            const bool masked = (header_[1] & 0x80) != 0;
            const unsigned length7 = header_[1] & 0x7F;
            std::uint64_t length = length7;
            std::size_t at = 2;
            if (length7 == 126) {
                length = (std::uint64_t(header_[2]) << 8) | header_[3];
                at = 4;
            } else if (length7 == 127) {
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | header_[2 + i];
                at = 10;
            }
            if (masked) std::memcpy(mask_, header_ + at, 4);
            else std::memset(mask_, 0, 4);
            headerHave_ = 0;
            inPayload_ = true;
            payloadLeft_ = length;
            payloadRead_ = 0;
            keep_ = false;
            control_.clear();

            if (ended_) {
                // Skipping after a refused message: only the client's close frame matters.
                if (opcode_ == opClose) sawClose_ = true;
                if (sawClose_) return;
            } else {
                const bool control = (opcode_ & 0x8) != 0;
                const bool known = opcode_ == opContinuation || opcode_ == opText || opcode_ == opBinary ||
                                   opcode_ == opClose || opcode_ == opPing || opcode_ == opPong;
                if ((header_[0] & 0x70) != 0 || !known || !masked || (length >> 63) != 0 ||
                    (control && (!fin_ || length > 125)) || (opcode_ == opContinuation && !inMessage_) ||
                    ((opcode_ == opText || opcode_ == opBinary) && inMessage_)) {
                    skipFrames_ = false;
                    fail(closeProtocolError, events);
                    return;
                }
                if (!control) {
                    const std::size_t have = inMessage_ ? message_.size() : 0;
                    if (length > maxMessage_ - have) {
                        // Refused on its header: the payload is skipped as it arrives.
                        skipFrames_ = true;
                        fail(closeTooBig, events);
                        continue;
                    }
                    if (!inMessage_) {
                        inMessage_ = true;
                        messageText_ = opcode_ == opText;
                        message_.clear();
                    }
                    const std::size_t want = have + static_cast<std::size_t>(length);
                    if (message_.capacity() < want)
                        message_.reserve(std::max(want, std::min(maxMessage_, message_.capacity() * 2)));
                }
                keep_ = true;
            }
            if (payloadLeft_ == 0) frameDone(events);
            continue;
        }

        // The payload, unmasked into the message (or the control frame's payload), or skipped.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, bytes.size()));
        if (keep_) {
            std::string& into = (opcode_ & 0x8) ? control_ : message_;
            const std::size_t from = into.size();
            into.append(bytes.data(), take);
            for (std::size_t i = 0; i < take; ++i) into[from + i] ^= static_cast<char>(mask_[(payloadRead_ + i) % 4]);
        }
        payloadRead_ += take;
        payloadLeft_ -= take;
        bytes.remove_prefix(take);
        if (payloadLeft_ == 0) frameDone(events);
    }
}

void Reader::frameDone(std::vector<Event>& events) {
    inPayload_ = false;
    if (!keep_) return;
    keep_ = false;
    if (opcode_ == opClose) {
        if (control_.size() == 1) {
            skipFrames_ = false;
            fail(closeProtocolError, events);
            return;
        }
        Event e;
        e.kind = Event::Kind::close;
        e.code = control_.size() >= 2 ? static_cast<std::uint16_t>((std::uint8_t(control_[0]) << 8) | std::uint8_t(control_[1]))
                                      : 1005;
        events.push_back(std::move(e));
        ended_ = true;
        sawClose_ = true;
        std::string().swap(message_);
        return;
    }
    if (opcode_ == opPing) {
        Event e;
        e.kind = Event::Kind::ping;
        e.data = std::move(control_);
        control_.clear();
        events.push_back(std::move(e));
        return;
    }
    if (opcode_ == opPong) return;
    if (!fin_) return;  // more fragments to come
    Event e;
    e.kind = Event::Kind::message;
    e.text = messageText_;
    e.data = std::move(message_);
    std::string().swap(message_);
    inMessage_ = false;
    events.push_back(std::move(e));
}

}  // namespace tarvish::WebSocketWire
