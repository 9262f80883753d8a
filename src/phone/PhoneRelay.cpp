#include "phone/PhoneRelay.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "platform/Background.hpp"
#include "platform/SafeFile.hpp"
#include "platform/Trace.hpp"
#include "platform/WriteBehind.hpp"

namespace tarvish {

namespace {

WriteBehind& cursorWriter() {
    static WriteBehind writer;  // written out at exit
    return writer;
}

}  // namespace

std::shared_ptr<PhoneRelay> PhoneRelay::make(PhoneLink& link, std::string box, std::string base, Http http) {
    std::shared_ptr<PhoneRelay> relay(new PhoneRelay(link, std::move(box), std::move(base), std::move(http)));
    std::weak_ptr<PhoneRelay> weak = relay;
    relay->client->frameLimit = maxFrame;
    relay->client->sendFrame = [weak](const std::string& frame) {
        if (auto self = weak.lock()) self->queue(frame);
    };
    relay->client->close = [weak] {
        if (auto self = weak.lock()) self->client->ready = false;
    };
    return relay;
}

PhoneRelay::Http PhoneRelay::workerHttp() {
    return [](tarvish::Http::Exchange exchange, std::function<void(tarvish::Http::Response)> done) {
        Background::run([exchange = std::move(exchange), done = std::move(done)] {
            auto answer = tarvish::Http::send(exchange);
            MainQueue::post([answer = std::move(answer), done] { done(answer); });
        });
    };
}

PhoneRelay::PhoneRelay(PhoneLink& link, std::string box, std::string base, Http http)
    : client(std::make_shared<PhoneLink::Client>(link)),
      link_(link),
      box_(std::move(box)),
      base_(std::move(base)),
      http_(std::move(http)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

void PhoneRelay::keepCursorIn(std::string path) {
    cursorFile_ = std::move(path);
    g_mkdir_with_parents(std::filesystem::path(*cursorFile_).parent_path().c_str(), 0700);
    auto stored = cursorWriter().queued(*cursorFile_);
    if (!stored) {
        auto file = SafeFile::read(*cursorFile_, 4096);
        if (file.ok()) stored = file.bytes;
    }
    auto saved = stored ? JSONValue::parse(*stored) : std::nullopt;
    // A cursor of another mailbox (an earlier key) means nothing here.
    if (saved && saved->stringAt("box") == std::optional<std::string>(box_))
        if (auto after = saved->stringAt("after")) after_ = *after;
}

void PhoneRelay::start() {
    if (running_) return;
    running_ = true;
    pull();
}

void PhoneRelay::stop() {
    running_ = false;
    client->ready = false;
    outbox_.clear();
    retry_.cancel();
}

void PhoneRelay::pull() {
    if (!running_) return;
    std::vector<std::pair<std::string, std::string>> items{{"box", box_}, {"dir", "p2m"}};
    if (after_) items.emplace_back("after", *after_);
    auto url = tarvish::Http::withQuery(base_ + "/api/relay/pull", items);
    tarvish::Http::Exchange exchange;
    exchange.timeoutSeconds = pullTimeout;
    if (url) exchange.url = *url;
    std::weak_ptr<PhoneRelay> weak = weak_from_this();
    http_(std::move(exchange), [weak](tarvish::Http::Response answer) {
        auto self = weak.lock();
        if (self && self->running_) self->pulled(answer);
    });
}

void PhoneRelay::pulled(const tarvish::Http::Response& answer) {
    std::optional<JSONValue> body;
    if (answer.status == 200) body = JSONValue::parse(answer.body);
    std::optional<std::string> last;
    if (body && body->isObject()) last = body->stringAt("last");
    if (!last) {
        // A failed round (transport, status, or an answer without a cursor): wait, then again,
        // each wait twice the last up to two minutes.
        const double wait = backoff_;
        backoff_ = std::min(backoff_ * 2, longestWait);
        std::weak_ptr<PhoneRelay> weak = weak_from_this();
        retry_ = MainQueue::after(wait, [weak] {
            if (auto self = weak.lock()) self->pull();
        });
        return;
    }
    backoff_ = firstWait;
    if (cursorFile_ && after_ != last)
        cursorWriter().write(*cursorFile_, JSONValue::object({{"box", JSONValue(box_)}, {"after", JSONValue(*last)}}).json());
    after_ = *last;
    const auto frames = (*body)["frames"];
    if (const auto* list = frames ? frames->arrayItems() : nullptr) {
        auto keep = shared_from_this();
        for (const auto& frame : *list) {
            if (!running_) return;
            if (auto text = frame.string()) link_.receive(*text, client);
        }
    }
    pull();
}

void PhoneRelay::queue(const std::string& frame) {
    if (frame.size() > maxFrame) return;
    outbox_.push_back(frame);
    flush();
}

void PhoneRelay::flush() {
    if (flushing_ || outbox_.empty() || !running_) return;
    flushing_ = true;
    const size_t n = std::min(batch, outbox_.size());
    JSONValue::Array frames;
    for (size_t i = 0; i < n; ++i) frames.emplace_back(outbox_[i]);
    tarvish::Http::Exchange exchange;
    exchange.url = base_ + "/api/relay/send";
    exchange.method = "POST";
    exchange.headers = {{"content-type", "application/json"}};
    exchange.body = JSONValue::object({{"box", JSONValue(box_)}, {"dir", JSONValue("m2p")},
                                       {"frames", JSONValue(std::move(frames))}})
                        .json();
    exchange.timeoutSeconds = postTimeout;
    std::weak_ptr<PhoneRelay> weak = weak_from_this();
    http_(std::move(exchange), [weak, n](tarvish::Http::Response answer) {
        auto self = weak.lock();
        if (!self) return;
        self->flushing_ = false;
        if (answer.status == 200) {
            self->outbox_.erase(self->outbox_.begin(),
                                self->outbox_.begin() + static_cast<long>(std::min(n, self->outbox_.size())));
        } else {
            // The frames are lost; so that the phone is not left with stale slots, the next
            // pushes go out in full.
            self->outbox_.clear();
            self->client->forget();
            trace("phone: a relay post failed (" + std::to_string(answer.status) + ")");
        }
        self->flush();
    });
}

void PhoneRelay::expire() {
    if (client->ready && MainQueue::now() - client->seen > silentAfter) {
        client->ready = false;
        client->open.reset();
    }
}

}  // namespace tarvish
