#pragma once
// PhoneRelay is the computer's end of the relay mailbox on the maker's service, for a phone
// that is away from the local network. It long-polls the mailbox for the phone's frames
// ("p2m") and posts the computer's frames to it ("m2p") at most 10 at a time, one post in
// flight. The mailbox is named by the link key's relay box id; the service only sees sealed
// frames. To the link it is one more Client. Main thread; the cursor is written on a thread of
// its own.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "phone/PhoneLink.hpp"
#include "platform/Http.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class PhoneRelay : public std::enable_shared_from_this<PhoneRelay> {
public:
    using Http = std::function<void(tarvish::Http::Exchange, std::function<void(tarvish::Http::Response)>)>;

    // The relay of `link`, for mailbox `box` at the service `base`. Not running until start().
    static std::shared_ptr<PhoneRelay> make(PhoneLink& link, std::string box, std::string base, Http http);
    // Each exchange on a worker through Http::send, its answer back on the main thread.
    static Http workerHttp();

    static constexpr size_t maxFrame = 500000;    // characters; longer frames never reach the phone
    static constexpr size_t batch = 10;           // frames per post
    static constexpr double pullTimeout = 40;     // seconds
    static constexpr double postTimeout = 60;
    static constexpr double silentAfter = 90;     // seconds without a frame: the phone is gone
    static constexpr double firstWait = 2, longestWait = 120;

    // Keeps the cursor in a file: the last one stored for this mailbox is where the first pull
    // starts, so that a restart is not handed again the frames it already took.
    void keepCursorIn(std::string path);
    void start();
    // Stops for good: no more pulls or posts, the phone not ready, the outbox emptied.
    void stop();
    // One long-poll round; each round schedules the next.
    void pull();
    // Posts the next batch when nothing is in flight.
    void flush();
    // Marks the phone gone after more than 90 s of silence.
    void expire();

    std::shared_ptr<PhoneLink::Client> client;
    const std::string& box() const { return box_; }
    bool running() const { return running_; }
    const std::optional<std::string>& after() const { return after_; }
    const std::deque<std::string>& outbox() const { return outbox_; }
    double backoff() const { return backoff_; }

private:
    PhoneRelay(PhoneLink& link, std::string box, std::string base, Http http);
    void queue(const std::string& frame);
    void pulled(const tarvish::Http::Response& answer);

    PhoneLink& link_;
    std::string box_;
    std::string base_;
    Http http_;
    bool running_ = false;
    std::optional<std::string> after_;
    std::optional<std::string> cursorFile_;
    std::deque<std::string> outbox_;
    bool flushing_ = false;
    double backoff_ = firstWait;
    Timer retry_;
};

}  // namespace tarvish
