/*
 * Sends HTTP requests through libsoup functions looked up at run time, in two separate ways. get()
 * starts a request on the shared session, and its heap-allocated state belongs to the completion
 * callback, which hands over the response. send() blocks its thread: it builds a session and a
 * main context of its own, turns that context until the callback marks the stack-held state done,
 * then takes everything down in order. In both, a timer cancels the request and sets a flag, so
 * that the callback can tell a time-out from other errors.
 */
#include "platform/Http.hpp"

#include <libsoup/soup.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

#include "platform/Guarded.hpp"
#include "platform/LateLibrary.hpp"

namespace tarvish::Http {
namespace {

// libsoup is opened on the first request (platform/LateLibrary): with it come its Kerberos,
// HTTP/2, public-suffix, SQLite and proxy libraries, which a start that asks nothing of the
// network never maps. Only its types and constants come from its header.
struct Calls {
    // decltype takes the signature from the header without using the symbol, so the program needs
    // no link to the library. A new function needs a member here and a lookup in calls().
    decltype(&soup_session_new) sessionNew = nullptr;
    decltype(&soup_session_new_with_options) sessionNewWithOptions = nullptr;
    decltype(&soup_session_abort) sessionAbort = nullptr;
    decltype(&soup_session_send_and_read_async) sendAndReadAsync = nullptr;
    decltype(&soup_session_send_and_read_finish) sendAndReadFinish = nullptr;
    decltype(&soup_message_new) messageNew = nullptr;
    decltype(&soup_message_get_status) messageStatus = nullptr;
    decltype(&soup_message_add_flags) messageAddFlags = nullptr;
    decltype(&soup_message_get_request_headers) requestHeaders = nullptr;
    decltype(&soup_message_set_request_body_from_bytes) setRequestBody = nullptr;
    decltype(&soup_message_headers_replace) headersReplace = nullptr;
    decltype(&soup_message_headers_get_one) headersGetOne = nullptr;
};

// Loaded once, by whichever thread asks first; null when the library or a function is missing
// (every request then fails, and the log says why once).
const Calls* calls() {
    // Initialising a function-local static is thread-safe, so send() on several workers and get()
    // on the main thread can race to this point. A null result is kept too: a failed load isn't
    // tried again.
    static const Calls* loaded = []() -> const Calls* {
        static Calls c;
        LateLibrary lib(TARVISH_SOUP_LIBRARY, "web requests");
        lib.get("soup_session_new", c.sessionNew).get("soup_session_new_with_options", c.sessionNewWithOptions);
        lib.get("soup_session_abort", c.sessionAbort).get("soup_session_send_and_read_async", c.sendAndReadAsync);
        lib.get("soup_session_send_and_read_finish", c.sendAndReadFinish).get("soup_message_new", c.messageNew);
        lib.get("soup_message_get_status", c.messageStatus).get("soup_message_add_flags", c.messageAddFlags);
        lib.get("soup_message_get_request_headers", c.requestHeaders);
        lib.get("soup_message_set_request_body_from_bytes", c.setRequestBody);
        lib.get("soup_message_headers_replace", c.headersReplace).get("soup_message_headers_get_one", c.headersGetOne);
        if (!lib.complete()) return nullptr;
        return &c;
    }();
    return loaded;
}

constexpr const char* noLibrary = "libsoup could not be loaded";

// One session for the process: connections are reused between requests to the same host.
SoupSession* session(const Calls& c) {
    // Created on first use and kept until the process ends. get() alone uses it; send() makes its
    // own.
    static SoupSession* s = c.sessionNew();
    return s;
}

// Everything one get() owns, from the call until its completion callback. The destructor releases
// whatever was set, so it also fits a request that failed before a message existed.
struct Pending {
    std::function<void(Response)> done;
    GCancellable* cancellable = nullptr;
    guint timeoutSource = 0;
    bool timedOut = false;
    SoupMessage* message = nullptr;

    ~Pending() {
        // An answer that beats the time-out leaves the timer pending with a pointer to this
        // object, so it has to go. After the timer has fired the id is 0 and there is nothing to
        // remove.
        if (timeoutSource) g_source_remove(timeoutSource);
        if (cancellable) g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }
};

// Keeps an exception from the caller's completion out of the GLib frames that lead here.
void deliver(std::function<void(Response)>& done, Response response) {
    guarded("HTTP completion", [&] { done(std::move(response)); });
}

}  // namespace

bool isWebUrl(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // Parsing alone isn't enough: an address can be well formed with another scheme or an empty
    // host, and both are refused.
    bool ok = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https")) && host && *host;
    g_uri_unref(uri);
    return ok;
}

std::optional<std::string> withQuery(const std::string& base,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    std::string url = base;
    // The first item gets '?' unless the base already has a query; later ones get '&'. A base
    // ending in "/find" with q = "a b" and n = "1" ends in "/find?q=a%20b&n=1".
    char sep = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : items) {
        // With no extra characters allowed, '&' and '=' inside a name or value are escaped as well
        // and can't split the query.
        gchar* n = g_uri_escape_string(name.c_str(), nullptr, FALSE);
        gchar* v = g_uri_escape_string(value.c_str(), nullptr, FALSE);
        url += sep;
        url += n;
        url += '=';
        url += v;
        g_free(n);
        g_free(v);
        sep = '&';
    }
    if (!isWebUrl(url)) return std::nullopt;
    return url;
}

void get(const Request& request, std::function<void(Response)> done) {
    auto pending = std::make_unique<Pending>();
    pending->done = std::move(done);
    // The address is checked first, so a bad one never loads the library.
    const Calls* c = isWebUrl(request.url) ? calls() : nullptr;
    if (!c) {
        // Still answered from the main loop, never inside the caller's own frame.
        struct Failed {
            std::unique_ptr<Pending> pending;
            const char* error;
        };
        // Both reasons are string literals, so the plain pointer stays valid until the idle
        // callback reads it.
        auto* failed = new Failed{std::move(pending), isWebUrl(request.url) ? noLibrary : "not a web address"};
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<Failed> f(static_cast<Failed*>(data));
                deliver(f->pending->done, Response{0, {}, f->error});
            },
            failed);
        return;
    }
    pending->message = c->messageNew("GET", request.url.c_str());
    SoupMessageHeaders* headers = c->requestHeaders(pending->message);
    c->headersReplace(headers, "User-Agent", "Tarvish");
    // Replacing keeps one value per name: a caller's own User-Agent wins over the default, and of
    // two equal names the later one wins. The cache headers below come last and win over both.
    for (const auto& [name, value] : request.headers) c->headersReplace(headers, name.c_str(), value.c_str());
    if (request.bypassCache) {
        c->headersReplace(headers, "Cache-Control", "no-cache");
        c->headersReplace(headers, "Pragma", "no-cache");
    }
    pending->cancellable = g_cancellable_new();
    // From here the completion callback owns the object. It runs after a cancel too, so that is
    // the one place that frees it.
    auto* p = pending.release();
    // Zero or a negative number means no timer. Fractions count: 2.5 seconds become 2500 ms.
    if (request.timeoutSeconds > 0) {
        p->timeoutSource = g_timeout_add_once(
            static_cast<guint>(request.timeoutSeconds * 1000),
            [](gpointer data) {
                auto* p = static_cast<Pending*>(data);
                // A once-timer removes itself after this call, so its id must not reach
                // g_source_remove() in the destructor.
                p->timeoutSource = 0;
                // Set before the cancel, so the completion finds it whenever it runs.
                p->timedOut = true;
                g_cancellable_cancel(p->cancellable);
            },
            p);
    }
    c->sendAndReadAsync(
        session(*c), p->message, G_PRIORITY_DEFAULT, p->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            // A lambda passed as a C callback can't capture, so the table is fetched again; it is
            // the same one, already loaded.
            const Calls* c = calls();
            GError* error = nullptr;
            GBytes* bytes = c->sendAndReadFinish(reinterpret_cast<SoupSession*>(source), result, &error);
            Response response;
            if (error) {
                // A cancelled request carries GLib's text about cancelling, so the flag decides
                // first.
                response.error = p->timedOut ? "timed out" : (error->message ? error->message : "failed");
                g_error_free(error);
            } else {
                // A 404 or 500 is an answer, not an error: its status and body are passed on and
                // `error` stays empty.
                response.status = static_cast<int>(c->messageStatus(p->message));
                if (bytes) {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    // The length is given explicitly, so a body with zero bytes inside arrives
                    // whole. An empty one may have a null pointer and leaves the string empty.
                    if (data) response.body.assign(data, size);
                }
            }
            if (bytes) g_bytes_unref(bytes);
            deliver(p->done, std::move(response));
        },
        p);
}

namespace {

// Compares text and looks up no name, so another spelling of the local machine is refused. The
// IPv6 form is accepted with and without brackets.
bool isLoopbackHost(const char* host) {
    if (!host) return false;
    return g_str_equal(host, "127.0.0.1") || g_str_equal(host, "::1") || g_str_equal(host, "[::1]") ||
           g_ascii_strcasecmp(host, "localhost") == 0;
}

// The stand-in origins of a debug run: "https://api.example.com=http://127.0.0.1:4711 ...".
std::string mapped(const std::string& url) {
    // Unless the variable is exactly "1", the address is returned untouched.
    const char* debug = std::getenv("TARVISH_DEBUG");
    const char* origins = std::getenv("TARVISH_HTTP_ORIGINS");
    if (!debug || std::strcmp(debug, "1") != 0 || !origins) return url;
    std::istringstream pairs(origins);
    std::string pair;
    while (pairs >> pair) {
        // The first '=' splits the pair, so the target may contain more of them. The first pair
        // that matches decides.
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string from = pair.substr(0, eq);
        if (from.empty() || url.compare(0, from.size(), from) != 0) continue;
        // Only a whole origin matches: the next character starts the path, query or nothing.
        if (url.size() > from.size() && url[from.size()] != '/' && url[from.size()] != '?') continue;
        return pair.substr(eq + 1) + url.substr(from.size());
    }
    return url;
}

// Lives on the stack of send(), which doesn't return before `done` is set, so the callbacks can
// hold a plain pointer to it. It owns neither the message nor the cancellable; send() releases
// both.
struct Waiting {
    bool done = false;
    bool timedOut = false;
    GCancellable* cancellable = nullptr;
    SoupMessage* message = nullptr;
    Response response;
};

}  // namespace

bool isAllowedUrl(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // Plain http passes only together with a loopback host; both scheme comparisons ignore case.
    bool ok = scheme && host && *host &&
              (g_ascii_strcasecmp(scheme, "https") == 0 || (g_ascii_strcasecmp(scheme, "http") == 0 && isLoopbackHost(host)));
    g_uri_unref(uri);
    return ok;
}

Response send(const Exchange& exchange) {
    const std::string url = mapped(exchange.url);
    if (!isAllowedUrl(url)) return Response{0, {}, "not an https or loopback address"};
    const Calls* c = calls();
    if (!c) return Response{0, {}, noLibrary};
    SoupMessage* message = c->messageNew(exchange.method.c_str(), url.c_str());
    if (!message) return Response{0, {}, "not a web address"};

    GMainContext* context = g_main_context_new();
    // Asynchronous results go to the context that is the thread's default when the call starts.
    // Without this push they would go to the main loop, and the wait below would never see `done`.
    g_main_context_push_thread_default(context);
    // Zero or less becomes one second, so an exchange can't wait without limit.
    const double timeout = exchange.timeoutSeconds > 0 ? exchange.timeoutSeconds : 1;
    // libsoup takes whole seconds and reads 0 as no time-out, so the value is rounded up: 2.5
    // gives 3 and 0.4 gives 1.
    SoupSession* session = c->sessionNewWithOptions("timeout", static_cast<guint>(std::ceil(timeout)), nullptr);

    c->messageAddFlags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = c->requestHeaders(message);
    c->headersReplace(headers, "User-Agent", "Tarvish");
    for (const auto& [name, value] : exchange.headers) c->headersReplace(headers, name.c_str(), value.c_str());
    // An empty string still counts as a body; only an absent one skips this step.
    if (exchange.body) {
        // A copy: setting the body replaces the header the pointer would point into.
        const char* given = c->headersGetOne(headers, "Content-Type");
        std::optional<std::string> type = given ? std::optional<std::string>(given) : std::nullopt;
        GBytes* bytes = g_bytes_new(exchange.body->data(), exchange.body->size());
        c->setRequestBody(message, type ? type->c_str() : nullptr, bytes);
        g_bytes_unref(bytes);
    }

    Waiting waiting;
    waiting.cancellable = g_cancellable_new();
    waiting.message = message;
    // With 30 seconds this fires after 35000 ms. The source is attached to the private context by
    // hand, because g_timeout_add() would put it on the main one.
    GSource* deadline = g_timeout_source_new(static_cast<guint>((timeout + sendGraceSeconds) * 1000));
    g_source_set_callback(
        deadline,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Waiting*>(data);
            w->timedOut = true;
            g_cancellable_cancel(w->cancellable);
            return G_SOURCE_REMOVE;
        },
        &waiting, nullptr);
    g_source_attach(deadline, context);

    c->sendAndReadAsync(
        session, message, G_PRIORITY_DEFAULT, waiting.cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Waiting*>(data);
            const Calls* c = calls();
            GError* error = nullptr;
            GBytes* bytes = c->sendAndReadFinish(reinterpret_cast<SoupSession*>(source), result, &error);
            if (error) {
                w->response.error = w->timedOut ? "timed out" : (error->message ? error->message : "failed");
                g_error_free(error);
            } else {
                w->response.status = static_cast<int>(c->messageStatus(w->message));
                if (bytes) {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    if (data) w->response.body.assign(data, size);
                }
            }
            if (bytes) g_bytes_unref(bytes);
            // Set last, since it ends the wait in send(), which then takes the response.
            w->done = true;
        },
        &waiting);
    while (!waiting.done) g_main_context_iteration(context, TRUE);

    // The timer points at `waiting` and must not fire while the context is drained below.
    // Destroying it is harmless if it has already fired, as send() still holds a reference.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    // Closes the session's connections; the work this leaves on the context is run by the loop
    // below.
    c->sessionAbort(session);
    g_object_unref(session);
    g_object_unref(message);
    g_object_unref(waiting.cancellable);
    // Whatever the session left on the context (closing connections) is let go with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    // Undoes the push on the same thread before the last reference goes, so the thread is left as
    // it was found.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // A member isn't moved implicitly on return, so std::move spares a copy of the body.
    return std::move(waiting.response);
}

}  // namespace tarvish::Http
