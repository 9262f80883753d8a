#pragma once
// PhonePings holds two small services of the phone link. A ping is a short notice (title and
// body) posted to the maker's service with the notify key, for the phone to show; it needs no
// link key. qr() turns a text into the modules of a QR code, for the pairing window to draw.
// Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.hpp"

namespace tarvish {

class Defaults;

namespace PhonePings {

// A notify key is stored: the user linked a phone.
bool linked();

struct Parts {
    std::function<std::optional<std::string>()> base;  // the maker's service
    std::function<void(Http::Exchange, std::function<void(Http::Response)>)> http;
    Defaults* defaults = nullptr;
};
// The link's service and HTTP, the shared defaults.
Parts standardParts();

// Posts the ping; `done` hears, on the main thread, whether the service reached a phone. With
// no service address nothing is sent and `done` is never called.
void send(const std::string& title, const std::string& body, std::function<void(bool sent)> done = {});
void send(const std::string& title, const std::string& body, std::function<void(bool sent)> done, const Parts& parts);

// The notify key: 64 lower-case hex digits under "phoneKey", made when missing or malformed.
std::string key(Defaults& defaults);

inline constexpr size_t maxTitle = 80, maxBody = 160;  // characters

// A QR code: `modules` × `modules` cells, row by row, 1 for dark.
struct QRCode {
    int modules = 0;
    std::vector<uint8_t> dark;
    bool at(int x, int y) const { return dark[static_cast<size_t>(y) * modules + x] != 0; }
    // The picture is drawn at this many units a module.
    static constexpr int scale = 10;
    int size() const { return modules * scale; }
};
// The text's UTF-8 bytes at error correction level M; none when the text does not fit.
std::optional<QRCode> qr(const std::string& text);

}  // namespace PhonePings
}  // namespace tarvish
