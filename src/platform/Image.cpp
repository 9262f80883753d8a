#include "platform/Image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tarvish::Image {

bool decodes(std::string_view bytes) {
    if (bytes.empty()) return false;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    if (error) g_clear_error(&error);
    // close() reports a truncated picture; it must run even after a failed write.
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error) g_clear_error(&error);
    ok = ok && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr;
    g_object_unref(loader);
    return ok;
}

}  // namespace tarvish::Image
