#pragma once
// Http is our one door to libsoup 3: a GET with a time-out whose answer comes back on the main
// thread (get(); main thread only; requests run on the GLib main context without blocking it),
// and a blocking exchange of any method for worker threads (send()).
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvish::Http {

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double timeoutSeconds = 30;
    // Asks every cache on the way (there is none of ours) for a fresh answer.
    bool bypassCache = false;
};

struct Response {
    // The HTTP status, or 0 when no answer came (transport error, time-out, bad address).
    int status = 0;
    std::string body;
    // What went wrong when status is 0 (for logs).
    std::string error;
};

// Whether `url` is a valid absolute http or https address.
bool isWebUrl(const std::string& url);

// `base` followed by a query of the given names and values, each escaped; nullopt when the
// result is not a valid web address.
std::optional<std::string> withQuery(const std::string& base,
                                     const std::vector<std::pair<std::string, std::string>>& items);

// Sends a GET; `done` is called exactly once, on the main thread.
void get(const Request& request, std::function<void(Response)> done);

// One request of a worker thread.
struct Exchange {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;  // set in order; a later one replaces
    std::optional<std::string> body;
    double timeoutSeconds = 30;
};

// Time added to an exchange's time-out before it is given up as a whole (libsoup's own time-out
// counts per read or write, so a peer that trickles could hold a request for ever).
constexpr double sendGraceSeconds = 5;

// Whether an exchange may go to this address: https anywhere, http only to the loopback
// address (a key header never crosses the network in clear).
bool isAllowedUrl(const std::string& url);

// Sends one request and waits for the whole answer on the calling thread, which must not be the
// main thread: a fresh session of its own (no cookies, cache or connections shared with any
// other request) on a private main context, given up at timeoutSeconds + sendGraceSeconds.
// Redirects are not followed: a 3xx comes back as it is, so a header never reaches a host it
// was not meant for. An address that isAllowedUrl refuses gives status 0 with no traffic.
// With TARVISH_DEBUG=1, TARVISH_HTTP_ORIGINS ("https://host=http://127.0.0.1:port", blank
// separated) sends a real origin to a local stand-in (tests).
Response send(const Exchange& exchange);

}  // namespace tarvish::Http
