#include "platform/ScreenCapture.hpp"

#include <gio/gio.h>
#include <libportal/portal.h>

#include <exception>
#include <memory>

#include "platform/Guarded.hpp"
#include "platform/Log.hpp"

namespace tarvish::ScreenCapture {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
using Done = std::function<void(Outcome, std::string)>;

void finish(Done& done, Outcome outcome, std::string uri) {
    guarded("screenshot completion", [&] { done(outcome, std::move(uri)); });
}

// Whether the portal runs or can be started on this bus. libportal itself needs a session bus
// (it does not check for one), so this is asked first.
bool portalReachable(GDBusConnection* bus) {
    auto ask = [bus](const char* method, GVariant* args) -> GVariant* {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    };
    bool reachable = false;
    if (GVariant* owner = ask("NameHasOwner", g_variant_new("(s)", portalName))) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        reachable = has;
        g_variant_unref(owner);
    }
    if (!reachable)
        if (GVariant* names = ask("ListActivatableNames", nullptr)) {
            GVariantIter* iter = nullptr;
            const char* name = nullptr;
            g_variant_get(names, "(as)", &iter);
            while (g_variant_iter_next(iter, "&s", &name))
                if (g_str_equal(name, portalName)) reachable = true;
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
    return reachable;
}

struct Capture {
    Done done;
    XdpPortal* portal;
};

}  // namespace

void portal(Done done) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool reachable = bus && portalReachable(bus);
    if (bus) g_object_unref(bus);
    if (!reachable) {
        auto* call = new Capture{std::move(done), nullptr};
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<Capture> c(static_cast<Capture*>(data));
                finish(c->done, Outcome::unavailable, {});
            },
            call);
        return;
    }
    XdpPortal* p = xdp_portal_new();
    auto* call = new Capture{std::move(done), p};
    xdp_portal_take_screenshot(
        p, nullptr, XDP_SCREENSHOT_FLAG_INTERACTIVE, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Capture> c(static_cast<Capture*>(data));
            GError* error = nullptr;
            char* uri = xdp_portal_take_screenshot_finish(c->portal, result, &error);
            Outcome outcome = Outcome::taken;
            std::string text;
            if (uri) {
                text = uri;
                g_free(uri);
            } else {
                outcome = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Outcome::cancelled
                                                                                             : Outcome::unavailable;
                systemLog(std::string("Tarvish: portal screenshot ended: ") + (error ? error->message : "no file"));
            }
            if (error) g_error_free(error);
            g_object_unref(c->portal);
            finish(c->done, outcome, std::move(text));
        },
        call);
}

}  // namespace tarvish::ScreenCapture
