#pragma once
// A real HTTP server on 127.0.0.1 (libsoup) for tests: routes answer with a status and a body,
// may hold their answer for a while (a slow peer), and every request is recorded. It runs on
// the GLib main context, so a test turns the loop (MainQueue::runUntil) while a client waits.
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvish::test {

// Starts a server on 127.0.0.1 at a port the system picks; gives the port (0 when it failed).
inline int listenOnLoopback(SoupServer* server) {
    GError* error = nullptr;
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error) g_error_free(error);
    int port = 0;
    GSList* uris = soup_server_get_uris(server);
    if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

class TestServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        double delaySeconds = 0;  // hold the answer this long (longer than a client's time-out: a slow peer)
    };
    struct Seen {
        std::string path;
        std::string query;
        std::map<std::string, std::string> headers;
        std::string body;
    };

    TestServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &TestServer::handle, this, nullptr);
        port_ = listenOnLoopback(server_);
    }
    ~TestServer() {
        for (guint id : timers_) g_source_remove(id);
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void route(const std::string& path, Answer answer) { routes_[path] = std::move(answer); }
    const std::vector<Seen>& seen() const { return seen_; }
    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& s : seen_) n += s.path == path;
        return n;
    }

private:
    struct Held {
        TestServer* server;
        SoupServerMessage* msg;
        guint id = 0;
    };

    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<TestServer*>(data);
        Seen s;
        s.path = path;
        GUri* uri = soup_server_message_get_uri(msg);
        if (const char* q = g_uri_get_query(uri)) s.query = q;
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
        const char *name, *value;
        while (soup_message_headers_iter_next(&it, &name, &value)) s.headers[name] = value;
        if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg))) {
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
            if (data) s.body.assign(data, size);
            g_bytes_unref(body);
        }
        self->seen_.push_back(s);
        auto found = self->routes_.find(path);
        if (found == self->routes_.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
        }
        const Answer& a = found->second;
        soup_server_message_set_status(msg, a.status, nullptr);
        if (!a.body.empty())
            soup_server_message_set_response(msg, a.contentType.c_str(), SOUP_MEMORY_COPY, a.body.data(), a.body.size());
        if (a.delaySeconds > 0) {
            soup_server_message_pause(msg);
            auto* held = new Held{self, msg};
            guint id = g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(a.delaySeconds * 1000),
                [](gpointer d) -> gboolean {
                    auto* h = static_cast<Held*>(d);
                    soup_server_message_unpause(h->msg);
                    // Fired: the destructor must not remove it again.
                    std::erase(h->server->timers_, h->id);
                    return G_SOURCE_REMOVE;
                },
                held, [](gpointer d) { delete static_cast<Held*>(d); });
            held->id = id;
            self->timers_.push_back(id);
        }
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::map<std::string, Answer> routes_;
    std::vector<Seen> seen_;
    std::vector<guint> timers_;
};

}  // namespace tarvish::test
