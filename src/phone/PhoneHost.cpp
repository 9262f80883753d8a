#include "phone/PhoneHost.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>
#include <libsoup/soup.h>

#include <map>

#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

namespace {

// A long paste is well over libsoup's default of 128 KiB; more than this closes the connection.
constexpr guint64 maxIncomingMessage = 2 * 1024 * 1024;

class SoupConnection : public PhoneConnection {
public:
    explicit SoupConnection(SoupWebsocketConnection* conn) : conn_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn))) {
        soup_websocket_connection_set_max_incoming_payload_size(conn_, maxIncomingMessage);
        messageId_ = g_signal_connect(conn_, "message", G_CALLBACK(&SoupConnection::message), this);
        closedId_ = g_signal_connect(conn_, "closed", G_CALLBACK(&SoupConnection::closed), this);
    }
    ~SoupConnection() override {
        g_signal_handler_disconnect(conn_, messageId_);
        g_signal_handler_disconnect(conn_, closedId_);
        if (soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(conn_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(conn_);
    }
    void send(const std::string& text) override {
        if (soup_websocket_connection_get_state(conn_) != SOUP_WEBSOCKET_STATE_OPEN) return;
        soup_websocket_connection_send_text(conn_, text.c_str());
    }
    void close() override {
        if (soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(conn_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }
    std::function<void(SoupConnection*)> forget;  // the host lets go of it once closed

private:
    static void message(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
        auto* self = static_cast<SoupConnection*>(data);
        gsize size = 0;
        const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // libsoup 3.2 does not hold every message to the limit set above: a message over it
        // closes the connection here, unread.
        if (size > maxIncomingMessage) {
            soup_websocket_connection_close(self->conn_, SOUP_WEBSOCKET_CLOSE_TOO_BIG, nullptr);
            return;
        }
        std::string body(p ? p : "", size);
        if (self->onMessage) self->onMessage(body, type == SOUP_WEBSOCKET_DATA_TEXT);
    }
    static void closed(SoupWebsocketConnection*, gpointer data) {
        auto* self = static_cast<SoupConnection*>(data);
        if (self->onClosed) self->onClosed();
        if (self->forget) self->forget(self);
    }

    SoupWebsocketConnection* conn_;
    gulong messageId_ = 0, closedId_ = 0;
};

// The mDNS record, kept through daemon restarts and name collisions.
class Advert {
public:
    Advert(std::string name, int port) : name_(std::move(name)), port_(port) {
        poll_ = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
        connect();
    }
    ~Advert() {
        if (client_) avahi_client_free(client_);  // frees the entry group too
        if (poll_) avahi_glib_poll_free(poll_);
    }

private:
    void connect() {
        int error = 0;
        client_ = avahi_client_new(avahi_glib_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &Advert::clientChanged, this, &error);
        if (!client_) trace(std::string("phone: no mDNS client (") + avahi_strerror(error) + ")");
    }
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<Advert*>(data);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING: self->publish(client); break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                if (self->group_) avahi_entry_group_reset(self->group_);
                break;
            case AVAHI_CLIENT_CONNECTING: trace("phone: the mDNS daemon is not running; advertising once it is"); break;
            case AVAHI_CLIENT_FAILURE:
                trace(std::string("phone: mDNS failed (") + avahi_strerror(avahi_client_errno(client)) + ")");
                if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                    // The daemon went away: start over, waiting for it to come back.
                    MainQueue::post([self, client] {
                        if (self->client_ != client) return;
                        avahi_client_free(self->client_);
                        self->client_ = nullptr;
                        self->group_ = nullptr;
                        self->connect();
                    });
                }
                break;
        }
    }
    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<Advert*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            trace("phone: advertised as " + self->name_);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->rename();
            avahi_entry_group_reset(group);
            self->publish(avahi_entry_group_get_client(group));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            trace(std::string("phone: mDNS record failed (") +
                  avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))) + ")");
        }
    }
    void rename() {
        char* next = avahi_alternative_service_name(name_.c_str());
        name_ = next;
        avahi_free(next);
    }
    void publish(AvahiClient* client) {
        if (!group_) group_ = avahi_entry_group_new(client, &Advert::groupChanged, this);
        if (!group_) return;
        if (!avahi_entry_group_is_empty(group_)) return;
        for (int tries = 0; tries < 16; ++tries) {
            int r = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name_.c_str(), "_tarvish._tcp", nullptr, nullptr,
                                                  static_cast<uint16_t>(port_), nullptr);
            if (r == AVAHI_ERR_COLLISION) {
                rename();
                avahi_entry_group_reset(group_);
                continue;
            }
            if (r < 0) {
                trace(std::string("phone: mDNS record not added (") + avahi_strerror(r) + ")");
                return;
            }
            avahi_entry_group_commit(group_);
            return;
        }
    }

    std::string name_;
    int port_;
    AvahiGLibPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

class SoupHost : public PhoneHost {
public:
    ~SoupHost() override { stop(); }

    int listen(Accept accept) override {
        stop();
        accept_ = std::move(accept);
        server_ = soup_server_new("server-header", "tarvish", nullptr);
        soup_server_add_websocket_handler(server_, nullptr, nullptr, nullptr, &SoupHost::opened, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_all(server_, 0, SoupServerListenOptions(0), &error)) {
            // A machine without IPv6 refuses the dual listener: IPv4 alone.
            g_clear_error(&error);
            if (!soup_server_listen_all(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
                trace(std::string("phone: no listener (") + (error ? error->message : "unknown") + ")");
                g_clear_error(&error);
                g_object_unref(server_);
                server_ = nullptr;
                return 0;
            }
        }
        int port = 0;
        GSList* uris = soup_server_get_uris(server_);
        if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        return port;
    }

    void advertise(const std::string& name, int port) override { advert_ = std::make_unique<Advert>(name, port); }

    void stop() override {
        advert_.reset();
        auto live = std::move(live_);
        live_.clear();
        for (auto& [raw, conn] : live) {
            conn->forget = nullptr;
            conn->close();
        }
        if (server_) {
            soup_server_disconnect(server_);
            g_object_unref(server_);
            server_ = nullptr;
        }
    }

private:
    static void opened(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer data) {
        auto* self = static_cast<SoupHost*>(data);
        auto connection = std::make_shared<SoupConnection>(conn);
        connection->forget = [self](SoupConnection* gone) {
            // Let go on a later turn: the connection is inside its own signal now.
            auto it = self->live_.find(gone);
            if (it == self->live_.end()) return;
            auto keep = it->second;
            self->live_.erase(it);
            MainQueue::post([keep] {});
        };
        self->live_[connection.get()] = connection;
        if (self->accept_) self->accept_(connection);
    }

    SoupServer* server_ = nullptr;
    Accept accept_;
    std::map<SoupConnection*, std::shared_ptr<SoupConnection>> live_;
    std::unique_ptr<Advert> advert_;
};

}  // namespace

std::shared_ptr<PhoneHost> PhoneHost::standard() { return std::make_shared<SoupHost>(); }

}  // namespace tarvish
