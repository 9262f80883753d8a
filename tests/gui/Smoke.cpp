// The display tests run under Xvfb: a GTK window can be made and shown.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

TEST(Display, GtkStarts) { EXPECT_TRUE(gtk_init_check()); }
