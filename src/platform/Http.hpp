#pragma once
// Http is our one door to libsoup 3: a GET with a time-out whose answer comes back on the main
// thread. Requests run on the GLib main context without blocking it. Main thread only.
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

}  // namespace tarvish::Http
