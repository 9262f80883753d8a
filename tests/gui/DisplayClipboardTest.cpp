#include "platform/views/DisplayClipboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/Clipboard.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

TEST(DisplayClipboard, TextAndPicturesReachTheDisplaysClipboard) {
    ASSERT_TRUE(gtk_init_check());
    ASSERT_TRUE(installDisplayClipboard());
    GdkClipboard* cb = gdk_display_get_clipboard(gdk_display_get_default());

    ASSERT_TRUE(Clipboard::setText("copied ✓").ok());
    std::optional<std::string> text;
    gdk_clipboard_read_text_async(
        cb, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            *static_cast<std::optional<std::string>*>(data) = t ? t : "";
            g_free(t);
        },
        &text);
    ASSERT_TRUE(MainQueue::runUntil([&] { return text.has_value(); }, 30));
    EXPECT_EQ(*text, "copied ✓");

    std::string png("\x89PNG\r\n\x1a\n-bytes", 14);
    ASSERT_TRUE(Clipboard::setPng(png).ok());
    GdkContentFormats* formats = gdk_clipboard_get_formats(cb);
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "image/png"));
}
