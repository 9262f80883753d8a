// The WebSocket wire on bytes: the opening request and the reading of client frames under the
// message limit, byte by byte as a slow network hands them over.
#include "phone/WebSocketWire.hpp"

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::WebSocketWire;

namespace {

std::string request(const std::string& headers, const std::string& line = "GET / HTTP/1.1") {
    return line + "\r\nHost: box.local:4242\r\n" + headers + "\r\n";
}

const std::string upgradeHeaders =
    "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

// A client frame: masked with a fixed key.
std::string clientFrame(int op, const std::string& payload, bool fin = true, std::uint64_t claimed = 0) {
    std::string out;
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | op));
    const std::uint64_t n = claimed ? claimed : payload.size();
    if (n < 126) {
        out.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    const char mask[4] = {0x37, static_cast<char>(0xfa), 0x21, 0x3d};
    out.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return out;
}

using Kind = Reader::Event::Kind;

std::vector<Reader::Event> feedBytewise(Reader& reader, const std::string& bytes) {
    std::vector<Reader::Event> events;
    for (char c : bytes) reader.feed(std::string_view(&c, 1), events);
    return events;
}

}  // namespace

TEST(WebSocketWire, OpeningRequests) {
    // The accept value of RFC 6455's own example.
    auto ok = readRequest(request(upgradeHeaders) + "\x81");
    ASSERT_EQ(ok.state, Request::State::upgrade);
    EXPECT_NE(ok.answer.find("HTTP/1.1 101 "), std::string::npos);
    EXPECT_NE(ok.answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    EXPECT_EQ(ok.answer.find("Extensions"), std::string::npos) << "no extension is offered";
    EXPECT_EQ(ok.used, request(upgradeHeaders).size()) << "what follows the request is the first frame";

    struct Row {
        const char* name;
        std::string text;
        Request::State state;
        const char* status;
    } rows[] = {
        {"not ended yet", request(upgradeHeaders).substr(0, 60), Request::State::more, ""},
        {"a plain page", request(""), Request::State::refused, "400"},
        {"another method", request(upgradeHeaders, "POST / HTTP/1.1"), Request::State::refused, "400"},
        {"HTTP/1.0", request(upgradeHeaders, "GET / HTTP/1.0"), Request::State::refused, "400"},
        {"another version", request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n"),
         Request::State::refused, "426"},
        {"a key that is not 16 bytes", request("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: c2hvcnQ=\r\nSec-WebSocket-Version: 13\r\n"),
         Request::State::refused, "400"},
        {"headers that never end", "GET / HTTP/1.1\r\nX: " + std::string(maxRequest, 'x'), Request::State::refused, "431"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = readRequest(row.text);
        EXPECT_EQ(r.state, row.state);
        if (*row.status) EXPECT_EQ(r.answer.rfind(std::string("HTTP/1.1 ") + row.status, 0), 0u) << r.answer;
    }
}

// Read a byte at a time: a message in fragments with a ping between them comes whole, and one
// that would pass the limit is refused on the header of the frame that passes it, before a byte
// of that frame's payload.
TEST(WebSocketWire, ReadingUnderTheLimit) {
    Reader reader(16);
    auto events = feedBytewise(reader, clientFrame(1, "abcdefgh", false) + clientFrame(9, "hi") +
                                           clientFrame(0, "ijklmnop") + clientFrame(2, "\x00\xff"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::ping);
    EXPECT_EQ(events[0].data, "hi");
    EXPECT_EQ(events[1].kind, Kind::message);
    EXPECT_TRUE(events[1].text);
    EXPECT_EQ(events[1].data, "abcdefghijklmnop") << "exactly the limit is taken";
    EXPECT_EQ(events[2].kind, Kind::message);
    EXPECT_FALSE(events[2].text);

    // Over the limit by a fragment: refused at its header; its payload (never sent here) is not
    // waited for.
    Reader small(16);
    events = feedBytewise(small, clientFrame(1, "abcdefghijkl", false));
    EXPECT_TRUE(events.empty());
    events = feedBytewise(small, clientFrame(0, "", true, 5));  // the header alone
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::failed);
    EXPECT_EQ(events[0].code, closeTooBig);
    EXPECT_TRUE(small.ended());
    // The rest is skipped frame by frame until the client's close.
    events.clear();
    small.feed(std::string(5, 'x') + clientFrame(1, "late") + clientFrame(8, "\x03\xe8"), events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(small.closed());

    // A frame claiming 2^63 bytes or more is a protocol error, not a huge wait.
    Reader huge(16);
    events.clear();
    huge.feed(clientFrame(2, "", true, 1ull << 63).substr(0, 14), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, closeProtocolError);
}
