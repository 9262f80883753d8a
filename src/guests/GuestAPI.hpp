#pragma once
// GuestAPI asks an API guest and lists a provider's models. It knows no provider's HTTP API:
// the core script shapes every request as a small record ({url, method, headers, keyHeader,
// keyPrefix, body}) and reads every reply; the client only adds the user's key in the named
// header, sends, waits a bounded time and hands the status and body back. The key never goes
// to the script. ask() and refreshModels() block their thread (worker threads; the guest rule
// check calls them on the main thread with canned senders); their script calls hop to the main
// thread. saveKey() is the one road by which a pasted key is checked and saved.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "guests/KeyStore.hpp"
#include "platform/Http.hpp"

namespace tarvish {
class CoreEngine;
}

namespace tarvish::GuestAPI {

struct Reply {
    int status = 0;    // HTTP status; 0 when no request was made, no answer came or time ran out
    std::string body;  // UTF-8 text, else empty
};
// Performs one exchange: the request record, the key and a time-out in seconds.
using Sender = std::function<Reply(const JSONValue& request, const std::string& key, double timeout)>;

struct Asked {
    std::string text;  // the answer, or the words to show
    bool failed = false;
    std::optional<std::string> problem;  // "key", "keychain", "other" or a word of the script
    bool operator==(const Asked&) const = default;
};
struct Listed {
    std::vector<std::string> ids;  // sorted by the script
    std::optional<std::string> problem;
    std::optional<std::string> words;
};

// Waits: a chat request, each models page. Tests lower them.
struct Limits {
    double chatSeconds = 180;
    double modelsSeconds = 30;
};
Limits& limits();
constexpr int maxModelPages = 5;

// The HTTP request of a record with the key header set after the record's headers; none when
// the record has no usable "url".
std::optional<Http::Exchange> urlRequest(const JSONValue& record, const std::string& key, double timeout);
// The real sender: Http::send of urlRequest (status 0 without traffic when there is none).
Reply send(const JSONValue& record, const std::string& key, double timeout);

Asked ask(const std::string& provider, const std::string& model, const std::string& prompt, const KeyRead& key,
          bool keep, const Sender& sender);
// With the saved key, keeping a fetched model list, over the network.
Asked ask(const std::string& provider, const std::string& model, const std::string& prompt);

// At most maxModelPages pages; a page's problem drops the ids of earlier pages. With keep, a
// non-empty list is stored (GuestModels) on the main thread.
Listed refreshModels(const std::string& provider, const std::string& key, bool keep, const Sender& sender = {});

// Main thread: cleans the pasted text (core script), proves the key by listing the provider's
// models on Background, and saves it with the list only when the listing gave ids. `done` runs
// once on the main thread: nullopt when saved, else one sentence.
void saveKey(const std::string& provider, const std::string& pasted, std::function<void(std::optional<std::string>)> done);

// The script's words for a problem of a provider ("" when it gives none, also when the script
// or its function is missing). Any thread; the first form asks the application's engine.
std::string problemWords(const std::string& problem, const std::string& provider);
std::string problemWords(CoreEngine& engine, const std::string& problem, const std::string& provider);

}  // namespace tarvish::GuestAPI
