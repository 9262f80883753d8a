/*
 * Stores and looks up values one name at a time through SecretStore and hands each result to a
 * callback. environment fans out into one get per name and gathers the answers in a shared record,
 * which the callbacks keep alive until the last one completes it.
 */
#include "actions/Credentials.hpp"

#include <memory>

#include "platform/SecretStore.hpp"
#include "platform/Trace.hpp"

namespace tarvish::Credentials {

void set(const std::string& name, const std::string& value, std::function<void(Status)> done) {
    SecretStore::store({service, name}, "Tarvish: " + name, value,
                       [name, done = std::move(done)](std::optional<SecretStore::Failure> failure) {
                           if (!failure) {
                               trace("keyring: saved name=" + name);
                               done(okStatus());
                               return;
                           }
                           trace("keyring: save failed name=" + name + " code=" +
                                 std::to_string(failure->code) + " " + failure->detail);
                           done(TarvishError("Couldn't save to the keyring (" + std::to_string(failure->code) + ")"));
                       });
}

void get(const std::string& name, std::function<void(std::optional<std::string>)> done) {
    SecretStore::lookup({service, name}, [name, done = std::move(done)](std::optional<std::string> value,
                                                                          std::optional<SecretStore::Failure> failure) {
        if (failure)
            trace("keyring: read failed name=" + name + " code=" + std::to_string(failure->code) + " " +
                  failure->detail);
        // A failed read looks to the caller like a name without a value; only the trace tells them
        // apart.
        done(failure ? std::nullopt : std::move(value));
    });
}

void environment(const std::vector<std::string>& names,
                 std::function<void(std::map<std::string, std::string>)> done) {
    struct Gather {
        std::map<std::string, std::string> found;
        size_t waiting = 0;
        std::function<void(std::map<std::string, std::string>)> done;
    };
    auto gather = std::make_shared<Gather>();
    // Set to the full count before the first get, so an answer that arrives while the loop still
    // runs cannot reach zero early. Duplicates count too: {A, A} waits for two answers and yields
    // one entry.
    gather->waiting = names.size();
    gather->done = std::move(done);
    if (names.empty()) {  // nothing to ask the keyring: complete at once
        gather->done({});
        return;
    }
    for (const auto& name : names) {
        get(name, [gather, name](std::optional<std::string> value) {
            if (value) gather->found[name] = std::move(*value);
            // A name without a value counts down as well, or done would never run. The plain
            // counter needs the callbacks to come one at a time, on the main thread.
            if (--gather->waiting == 0) gather->done(std::move(gather->found));
        });
    }
}

}  // namespace tarvish::Credentials
