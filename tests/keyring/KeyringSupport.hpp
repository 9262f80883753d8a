#pragma once
// Helpers of the keyring tests.
#include <libsecret/secret.h>

namespace tarvish::test {

// Locks the default collection over D-Bus (for good: nothing unlocks it without a prompt).
// How many objects were locked; -1 when the service or the collection was not found.
inline int lockDefaultCollection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    if (!service) return -1;
    SecretCollection* login = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, nullptr);
    if (!login) {
        g_object_unref(service);
        return -1;
    }
    GList* toLock = g_list_append(nullptr, login);
    int locked = secret_service_lock_sync(service, toLock, nullptr, nullptr, nullptr);
    g_list_free(toLock);
    g_object_unref(login);
    g_object_unref(service);
    return locked;
}

}  // namespace tarvish::test
