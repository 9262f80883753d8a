#include "platform/SecretStore.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Guarded.hpp"
#include "platform/Text.hpp"

namespace tarvish::SecretStore {
namespace {

// One schema for every item of ours. Items are matched by their attributes only, so that an
// item written by another tool with the same service and account (secret-tool) is the same.
const SecretSchema* schema() {
    static SecretSchema* s = secret_schema_new("dev.tarvish.Secret", SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                                               SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                               SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return s;
}

std::optional<Failure> failureFrom(GError* error) {
    if (!error) return std::nullopt;
    Failure f{error->code, error->message ? error->message : ""};
    g_error_free(error);
    return f;
}

template <typename Fn>
struct Call {
    Fn done;
};

// Runs a completion without letting an exception unwind into libsecret's C frames.
template <typename Fn, typename... Args>
void finish(Fn& done, Args&&... args) {
    guarded("keyring completion", [&] { done(std::forward<Args>(args)...); });
}

}  // namespace

void store(const Key& key, const std::string& label, const std::string& value,
           std::function<void(std::optional<Failure>)> done) {
    using Done = std::function<void(std::optional<Failure>)>;
    auto* call = new Call<Done>{std::move(done)};
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call<Done>> c(static_cast<Call<Done>*>(data));
            GError* error = nullptr;
            secret_password_store_finish(result, &error);
            finish(c->done, failureFrom(error));
        },
        call, "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
}

void lookup(const Key& key, std::function<void(std::optional<std::string>, std::optional<Failure>)> done) {
    using Done = std::function<void(std::optional<std::string>, std::optional<Failure>)>;
    auto* call = new Call<Done>{std::move(done)};
    secret_password_lookup(
        schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call<Done>> c(static_cast<Call<Done>*>(data));
            GError* error = nullptr;
            gchar* password = secret_password_lookup_finish(result, &error);
            std::optional<std::string> value;
            if (password) {
                std::string text = password;
                secret_password_free(password);
                if (Text::isValidUtf8(text)) value = std::move(text);
            }
            finish(c->done, std::move(value), failureFrom(error));
        },
        call, "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
}

void clear(const Key& key, std::function<void(std::optional<Failure>)> done) {
    using Done = std::function<void(std::optional<Failure>)>;
    auto* call = new Call<Done>{std::move(done)};
    secret_password_clear(
        schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call<Done>> c(static_cast<Call<Done>*>(data));
            GError* error = nullptr;
            secret_password_clear_finish(result, &error);
            finish(c->done, failureFrom(error));
        },
        call, "service", key.service.c_str(), "account", key.account.c_str(), nullptr);
}

}  // namespace tarvish::SecretStore

namespace tarvish::SecretStore::Sync {
namespace {

// One blocking call: a private main context pushed as this thread's default (so the service's
// proxies never attach to the application's main loop from a worker), and a cancellable that
// a watchdog cancels when the call outlives its time.
class Call {
public:
    Call() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            auto limit = std::chrono::duration<double>(syncTimeoutSeconds);
            if (!wake_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~Call() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
        if (service_) g_object_unref(service_);
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool timedOut() const { return g_cancellable_is_cancelled(cancellable_); }

    // The error of a call as a state; frees it.
    State fail(GError* error, State otherwise) const {
        State s = timedOut() ? State::timedOut : otherwise;
        if (error) {
            if (!timedOut() && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) s = State::locked;
            g_error_free(error);
        }
        return s;
    }

    // A connection of our own to the service with a session for passing secrets.
    State open() {
        GError* error = nullptr;
        service_ = SECRET_SERVICE(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                           cancellable_, &error));
        if (!service_) return fail(error, State::noService);
        return State::ok;
    }
    SecretService* service() const { return service_; }

private:
    GMainContext* context_;
    GCancellable* cancellable_;
    SecretService* service_ = nullptr;
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    explicit Attributes(const Key& key) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(key.service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(key.account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Whether an object of the service is locked, asked now (a proxy's cached property can lag).
bool lockedNow(Call& call, GDBusProxy* proxy) {
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", g_dbus_proxy_get_interface_name(proxy), "Locked"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, call.cancellable(), nullptr);
    if (!reply) return true;  // unknown counts as locked: nothing is written or read then
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool locked = !value || !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

// The default collection when it exists and is unlocked.
State defaultCollection(Call& call, SecretCollection** out) {
    GError* error = nullptr;
    *out = secret_collection_for_alias_sync(call.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                            call.cancellable(), &error);
    if (error) {
        if (*out) g_object_unref(*out);
        *out = nullptr;
        return call.fail(error, State::failed);
    }
    if (!*out) return call.timedOut() ? State::timedOut : State::noDefaultCollection;
    if (lockedNow(call, G_DBUS_PROXY(*out))) {
        g_object_unref(*out);
        *out = nullptr;
        return State::locked;
    }
    return State::ok;
}

// The items of the key, searched without unlocking anything; secrets of unlocked items loaded.
State search(Call& call, const Key& key, GList** items) {
    Attributes attributes(key);
    GError* error = nullptr;
    *items = secret_service_search_sync(call.service(), schema(), attributes.table,
                                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                        call.cancellable(), &error);
    if (error) {
        g_list_free_full(*items, g_object_unref);
        *items = nullptr;
        return call.fail(error, State::failed);
    }
    return call.timedOut() ? State::timedOut : State::ok;
}

}  // namespace

State availability() {
    Call call;
    if (State s = call.open(); s != State::ok) return s;
    SecretCollection* collection = nullptr;
    State s = defaultCollection(call, &collection);
    if (collection) g_object_unref(collection);
    return s;
}

Lookup lookup(const Key& key) {
    Lookup result;
    Call call;
    if (State s = call.open(); s != State::ok) {
        result.state = s;
        return result;
    }
    GList* items = nullptr;
    result.state = search(call, key, &items);
    if (result.state != State::ok || !items) {
        g_list_free_full(items, g_object_unref);
        return result;
    }
    auto* item = SECRET_ITEM(items->data);
    result.found = true;
    if (secret_item_get_locked(item)) {
        result.state = State::locked;
    } else if (SecretValue* value = secret_item_get_secret(item)) {
        gsize size = 0;
        const gchar* data = secret_value_get(value, &size);
        std::string text(data ? data : "", data ? size : 0);
        if (Text::isValidUtf8(text)) result.value = std::move(text);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

State store(const Key& key, const std::string& label, const std::string& value) {
    Call call;
    if (State s = call.open(); s != State::ok) return s;
    SecretCollection* collection = nullptr;
    if (State s = defaultCollection(call, &collection); s != State::ok) return s;
    Attributes attributes(key);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection, schema(), attributes.table, label.c_str(), secret,
                                               SECRET_ITEM_CREATE_REPLACE, call.cancellable(), &error);
    secret_value_unref(secret);
    g_object_unref(collection);
    if (!item) return call.fail(error, State::failed);
    g_object_unref(item);
    if (error) g_error_free(error);
    return State::ok;
}

State clear(const Key& key) {
    Call call;
    if (State s = call.open(); s != State::ok) return s;
    GList* items = nullptr;
    State result = search(call, key, &items);
    for (GList* l = items; l && result == State::ok; l = l->next) {
        auto* item = SECRET_ITEM(l->data);
        if (secret_item_get_locked(item)) {
            result = State::locked;
            continue;
        }
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, call.cancellable(), &error)) result = call.fail(error, State::failed);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

}  // namespace tarvish::SecretStore::Sync
