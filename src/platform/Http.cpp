#include "platform/Http.hpp"

#include <libsoup/soup.h>

#include <exception>
#include <memory>

#include "platform/Guarded.hpp"

namespace tarvish::Http {
namespace {

// One session for the process: connections are reused between requests to the same host.
SoupSession* session() {
    static SoupSession* s = soup_session_new();
    return s;
}

struct Pending {
    std::function<void(Response)> done;
    GCancellable* cancellable = nullptr;
    guint timeoutSource = 0;
    bool timedOut = false;
    SoupMessage* message = nullptr;

    ~Pending() {
        if (timeoutSource) g_source_remove(timeoutSource);
        if (cancellable) g_object_unref(cancellable);
        if (message) g_object_unref(message);
    }
};

void deliver(std::function<void(Response)>& done, Response response) {
    guarded("HTTP completion", [&] { done(std::move(response)); });
}

}  // namespace

bool isWebUrl(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool ok = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https")) && host && *host;
    g_uri_unref(uri);
    return ok;
}

std::optional<std::string> withQuery(const std::string& base,
                                     const std::vector<std::pair<std::string, std::string>>& items) {
    std::string url = base;
    char sep = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : items) {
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
    if (!isWebUrl(request.url)) {
        // Still answered from the main loop, never inside the caller's own frame.
        auto* p = pending.release();
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                deliver(p->done, Response{0, {}, "not a web address"});
            },
            p);
        return;
    }
    pending->message = soup_message_new(SOUP_METHOD_GET, request.url.c_str());
    SoupMessageHeaders* headers = soup_message_get_request_headers(pending->message);
    soup_message_headers_replace(headers, "User-Agent", "Tarvish");
    for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (request.bypassCache) {
        soup_message_headers_replace(headers, "Cache-Control", "no-cache");
        soup_message_headers_replace(headers, "Pragma", "no-cache");
    }
    pending->cancellable = g_cancellable_new();
    auto* p = pending.release();
    if (request.timeoutSeconds > 0) {
        p->timeoutSource = g_timeout_add_once(
            static_cast<guint>(request.timeoutSeconds * 1000),
            [](gpointer data) {
                auto* p = static_cast<Pending*>(data);
                p->timeoutSource = 0;
                p->timedOut = true;
                g_cancellable_cancel(p->cancellable);
            },
            p);
    }
    soup_session_send_and_read_async(
        session(), p->message, G_PRIORITY_DEFAULT, p->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
            Response response;
            if (error) {
                response.error = p->timedOut ? "timed out" : (error->message ? error->message : "failed");
                g_error_free(error);
            } else {
                response.status = static_cast<int>(soup_message_get_status(p->message));
                if (bytes) {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    if (data) response.body.assign(data, size);
                }
            }
            if (bytes) g_bytes_unref(bytes);
            deliver(p->done, std::move(response));
        },
        p);
}

}  // namespace tarvish::Http
