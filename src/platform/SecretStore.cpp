#include "platform/SecretStore.hpp"

#include <libsecret/secret.h>

#include <exception>
#include <memory>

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
