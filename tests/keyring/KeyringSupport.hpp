#pragma once
// Helpers of the keyring tests.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>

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

// Unlocks the default collection without a prompt, as a login manager does: gnome-keyring's own
// interface for it takes the password (scripts/with-keyring's) over a plain session. True when
// the collection is unlocked afterwards.
inline bool unlockDefaultCollection(const char* password = "tarvish-test-keyring") {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const char* name = "org.freedesktop.secrets";
    const char* path = "/org/freedesktop/secrets";
    bool ok = false;
    GVariant* opened = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.Secret.Service", "OpenSession",
                                                   g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                                   G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    GVariant* alias = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.Secret.Service", "ReadAlias",
                                                  g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (opened && alias) {
        GVariant* output = nullptr;
        const char* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        const char* collection = nullptr;
        g_variant_get(alias, "(&o)", &collection);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1), "text/plain");
        GVariant* unlocked = g_dbus_connection_call_sync(
            bus, name, path, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", collection, secret), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ok = unlocked != nullptr;
        if (unlocked) g_variant_unref(unlocked);
        if (output) g_variant_unref(output);
    }
    if (opened) g_variant_unref(opened);
    if (alias) g_variant_unref(alias);
    g_object_unref(bus);
    return ok;
}

}  // namespace tarvish::test
