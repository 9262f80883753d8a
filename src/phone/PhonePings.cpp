#include "phone/PhonePings.hpp"

#include <qrencode.h>

#include "phone/PhoneText.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::PhonePings {

namespace {

constexpr const char* keyName = "phoneKey";
constexpr const char* pairedName = "phonePaired";
constexpr double timeout = 60;

}  // namespace

bool linked() {
    auto key = Defaults::shared().get(keyName);
    return key && key->string();
}

std::string key(Defaults& defaults) {
    std::string stored = defaults.getString(keyName);
    if (stored.size() == 64) return stored;
    auto bytes = Crypto::randomBytes(32);
    if (!bytes) return {};
    std::string made = Crypto::hex(*bytes);
    defaults.set(keyName, JSONValue(made));
    return made;
}

void send(const std::string& title, const std::string& body, std::function<void(bool)> done) {
    send(title, body, std::move(done), standardParts());
}

void send(const std::string& title, const std::string& body, std::function<void(bool)> done, const Parts& parts) {
    auto base = parts.base ? parts.base() : std::nullopt;
    if (!base || !Http::isAllowedUrl(*base) || !parts.http) return;
    while (!base->empty() && base->back() == '/') base->pop_back();
    Defaults& defaults = parts.defaults ? *parts.defaults : Defaults::shared();
    Http::Exchange exchange;
    exchange.url = *base + "/api/phone/notify";
    exchange.method = "POST";
    exchange.headers = {{"content-type", "application/json"}};
    exchange.timeoutSeconds = timeout;
    exchange.body = JSONValue::object({{"key", JSONValue(key(defaults))},
                                       {"title", JSONValue(PhoneText::prefix(title, maxTitle))},
                                       {"body", JSONValue(PhoneText::prefix(body, maxBody))}})
                        .json();
    parts.http(std::move(exchange), [&defaults, done = std::move(done)](Http::Response answer) {
        double sent = 0;
        if (auto parsed = JSONValue::parse(answer.body); parsed && parsed->isObject())
            sent = parsed->numberAt("sent").value_or(0);
        if (answer.status == 0) sent = 0;
        if (sent > 0) defaults.set(pairedName, JSONValue(true));
        if (done) done(sent > 0);
    });
}

std::optional<QRCode> qr(const std::string& text) {
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                     QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    QRCode out;
    out.modules = code->width;
    out.dark.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = code->data[i] & 1;
    QRcode_free(code);
    return out;
}

}  // namespace tarvish::PhonePings
