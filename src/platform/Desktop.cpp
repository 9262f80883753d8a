/*
 * Hands addresses and paths to the desktop through GIO and reports each outcome through a
 * callback. The open calls turn a path into a file URI and start an asynchronous launch; a
 * heap-allocated record travels along as the callback's data and is freed there once the
 * completion has run. Showing a file goes over the session bus first and falls back to opening its
 * parent folder. The open calls don't consult isProgramOrScript(), so a caller has to ask it
 * beforehand.
 */
#include "platform/Desktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <memory>

#include "platform/Guarded.hpp"
#include "platform/Log.hpp"

namespace tarvish::Desktop {
namespace {

// File name endings that start a program or an interpreter when a desktop opens them.
constexpr std::array programExtensions = {
    "desktop", "sh",  "bash", "zsh", "fish", "csh", "ksh",     "command", "py",  "pyw", "pl",  "rb",
    "php",     "js",  "mjs",  "cjs", "jar",  "run", "appimage", "bin",    "exe", "msi", "bat", "cmd",
    "ps1",     "vbs", "lua",  "tcl", "awk",  "elf", "so",       "out",    "x86_64",
};
// Content types (and everything derived from them) that are programs or scripts.
constexpr std::array programTypes = {
    "application/x-executable",       "application/x-sharedlib",       "application/x-pie-executable",
    "application/x-shellscript",      "application/x-desktop",         "application/x-ms-dos-executable",
    "application/x-msdownload",       "application/vnd.microsoft.portable-executable",
    "application/x-perl",             "text/x-perl",                   "text/x-python",
    "text/x-python3",                 "application/x-ruby",            "text/x-ruby",
    "application/javascript",         "text/javascript",               "application/x-php",
    "application/x-java-archive",     "application/vnd.appimage",      "application/x-iso9660-appimage",
    "application/x-csh",              "text/x-tcl",                    "text/x-lua",
};
// Upper limit on what isProgramOrScript() reads, so a huge file costs no more than a small one.
constexpr size_t sniffBytes = 4096;

// State of one launch, owned by its pending callback. `what` is the name put into the failure
// sentence, except in failSoon(), where it holds the whole sentence.
struct Launch {
    Done done;
    std::string what;
};

// The callers are GLib callbacks, so an exception from `done` is logged and dropped here. Nothing
// clears `done` afterwards; calling it once is up to the caller.
void finish(Done& done, Status status) {
    guarded("desktop completion", [&] { done(std::move(status)); });
}

// The GIO call that finishes the launch a callback belongs to.
using FinishFn = bool (*)(GObject* source, GAsyncResult* result, GError** error);

// Takes the source only to fit FinishFn; a default launch has no application object to release.
bool finishDefault(GObject*, GAsyncResult* result, GError** error) {
    return g_app_info_launch_default_for_uri_finish(result, error);
}

// The launch held its application object alive until now (the callback's source).
bool finishWithApp(GObject* source, GAsyncResult* result, GError** error) {
    // The result is read before the reference from openFileWith() is dropped, because the finish
    // call still needs the object.
    bool ok = g_app_info_launch_uris_finish(G_APP_INFO(source), result, error);
    g_object_unref(source);
    return ok;
}

// Completes a launch once: the desktop's reason goes to the system log, the user gets one
// sentence.
template <FinishFn finishFn>
void launched(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership back from the C callback, so the Launch is freed on the success and the
    // failure path.
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    bool ok = finishFn(source, result, &error);
    if (ok) {
        finish(launch->done, okStatus());
        return;
    }
    systemLog("Tarvish: couldn't open " + launch->what + ": " + (error && error->message ? error->message : "?"));
    if (error) g_error_free(error);
    finish(launch->done, TarvishError("Couldn't open " + launch->what + "."));
}

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char holding a UTF-8 byte can
    // be; the unsigned char parameter prevents that.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string withDesktopSuffix(const std::string& id) {
    constexpr std::string_view suffix = ".desktop";
    // The length test comes first because the subtraction would wrap for a shorter id. "a.desktop"
    // has 9 characters, so the comparison starts at 1 and the id comes back unchanged, while "a"
    // becomes "a.desktop".
    if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) return id;
    return id + std::string(suffix);
}

// GIO escapes what a URI can't carry, such as a space to %20. The text is copied before the GLib
// string is freed.
std::string fileUri(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    return text;
}

// Opens the URI with its default application; `what` names it in the failure sentence.
void launchDefault(const std::string& uri, Done done, std::string what) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched<finishDefault>,
                                            new Launch{std::move(done), std::move(what)});
}

// Reports the failure from an idle callback, so `done` runs after the caller has returned, as with
// a launch that really started.
void failSoon(Done done, std::string message) {
    auto* launch = new Launch{std::move(done), std::move(message)};
    g_idle_add_once(
        [](gpointer data) {
            std::unique_ptr<Launch> l(static_cast<Launch*>(data));
            finish(l->done, TarvishError(l->what));
        },
        launch);
}

}  // namespace

void openUri(const std::string& uri, Done done) { launchDefault(uri, std::move(done), uri); }

void openFile(const std::string& path, Done done) { launchDefault(fileUri(path), std::move(done), path); }

void openFileWith(const std::string& path, const std::string& appId, Done done) {
    // Null means no usable application has this id. No launch exists then to carry the failure, so
    // failSoon() reports it.
    GDesktopAppInfo* app = g_desktop_app_info_new(withDesktopSuffix(appId).c_str());
    if (!app) {
        failSoon(std::move(done), "Couldn't open " + path + ".");
        return;
    }
    // The list below borrows this string's buffer, so g_list_free() releases the nodes alone.
    std::string uri = fileUri(path);
    GList* uris = g_list_append(nullptr, uri.data());
    // The application object stays alive until the launch finished (finishWithApp).
    g_app_info_launch_uris_async(G_APP_INFO(app), uris, nullptr, nullptr, launched<finishWithApp>,
                                 new Launch{std::move(done), path});
    g_list_free(uris);
}

namespace {
struct Reveal {
    Done done;
    std::string path;
};

// No file manager answers on the bus: open the folder that holds the file instead.
void openContainingFolder(std::unique_ptr<Reveal> r) {
    // "/home/a/b.txt" has its last slash at 7 and gives "/home/a". "/b.txt" has it at 0, where the
    // cut would leave nothing, so "/" is used. A path without a slash is opened as it is.
    std::string folder = r->path;
    if (auto slash = folder.find_last_of('/'); slash != std::string::npos) folder = slash == 0 ? "/" : folder.substr(0, slash);
    openFile(folder, std::move(r->done));
}
}  // namespace

void reveal(const std::string& path, Done done) {
    auto call = std::make_unique<Reveal>(Reveal{std::move(done), path});
    // Waits for the connection; the returned reference belongs to this function.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        openContainingFolder(std::move(call));
        return;
    }
    const std::string uri = fileUri(path);
    const gchar* uris[] = {uri.c_str(), nullptr};
    // ^as reads up to a null entry, so the closing nullptr in `uris` is required. The new variant
    // is floating and the call takes it over, so nothing frees it here.
    GVariant* args = g_variant_new("(^ass)", uris, "");
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                finish(r->done, okStatus());
                return;
            }
            // Without a reply the error is set, so it needs no test. Whatever the error, the
            // folder is tried next.
            g_error_free(error);
            openContainingFolder(std::move(r));
        },
        call.release());
    // Drops this function's reference only; the pending call keeps the connection alive.
    g_object_unref(bus);
}

std::optional<std::string> findApp(const std::string& nameOrId) {
    // An id is a bare name, so an empty string or a path is turned down before any lookup.
    if (nameOrId.empty() || nameOrId.find('/') != std::string::npos) return std::nullopt;
    std::string id = withDesktopSuffix(nameOrId);
    if (GDesktopAppInfo* app = g_desktop_app_info_new(id.c_str())) {
        g_object_unref(app);
        return id;
    }
    return std::nullopt;
}

std::optional<std::string> defaultAppFor(const std::string& contentType) {
    GAppInfo* app = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
    if (!app) return std::nullopt;
    const char* id = g_app_info_get_id(app);
    // The id belongs to the application object, so it is copied before the unref. An application
    // without an id counts as none.
    std::optional<std::string> out = id ? std::optional<std::string>(id) : std::nullopt;
    g_object_unref(app);
    return out;
}

bool isProgramOrScript(const std::string& path) {
    struct stat st {};
    // stat() follows links, so the target's mode counts. One execute bit, whoever it is for, is
    // enough.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    // Without a slash npos + 1 wraps to 0, which keeps the whole name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Only the last ending counts: "a.txt.SH" gives "sh". A dot at position 0 marks a hidden file,
    // not an ending.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        std::string ext = lower(name.substr(dot + 1));
        for (const char* p : programExtensions)
            if (ext == p) return true;
    }
    // The name test above also covers a missing path; from here on contents are needed, so
    // anything but a regular file ends as false.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string head(sniffBytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer leaves zeros behind: for 10 bytes read, `head` shrinks to 10.
    // If the file can't be read it becomes empty and the guess rests on the name.
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.rfind("#!", 0) == 0) return true;  // a script by its first line, whatever its name
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
    bool program = false;
    // The subtype test also matches types derived from a listed one, which comparing strings would
    // miss.
    for (const char* p : programTypes)
        if (type && g_content_type_is_a(type, p)) program = true;
    g_free(type);
    return program;
}

}  // namespace tarvish::Desktop
