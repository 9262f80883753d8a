#pragma once
// Small real pictures made in the test (gdk-pixbuf), in JPEG or PNG.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace tarvish::test {

inline std::string makePicture(unsigned rgb, const char* format = "jpeg", int size = 8) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFF);
    gchar* buffer = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, format, nullptr, nullptr);
    std::string bytes(buffer ? buffer : "", length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

}  // namespace tarvish::test
