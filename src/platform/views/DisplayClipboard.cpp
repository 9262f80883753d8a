#include "platform/views/DisplayClipboard.hpp"

#include <gdk/gdk.h>

#include "platform/Clipboard.hpp"

namespace tarvish {

namespace {
GdkClipboard* displayClipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}
}  // namespace

bool installDisplayClipboard() {
    if (!displayClipboard()) return false;
    Clipboard::install({[](const std::string& text) {
                            if (GdkClipboard* cb = displayClipboard()) gdk_clipboard_set_text(cb, text.c_str());
                        },
                        [](const std::string& png) {
                            GdkClipboard* cb = displayClipboard();
                            if (!cb) return;
                            GBytes* bytes = g_bytes_new(png.data(), png.size());
                            GdkContentProvider* provider = gdk_content_provider_new_for_bytes("image/png", bytes);
                            gdk_clipboard_set_content(cb, provider);
                            g_object_unref(provider);
                            g_bytes_unref(bytes);
                        }});
    return true;
}

}  // namespace tarvish
