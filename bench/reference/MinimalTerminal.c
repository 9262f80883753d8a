/* The reference for the terminal and start-up benchmarks: the least a GTK4 terminal program is.
 * A window, a notebook of VteTerminals each running bash, nothing else. Two additions for the
 * measurements, neither of which draws: BENCH_TYPE is typed into the first tab once its shell
 * runs (what the benchmark asks it to do), or, with BENCH_TYPE_WHEN_ASKED set, when the echo
 * socket receives the line "type"; BENCH_ECHO names a Unix socket that this main loop answers
 * (one line in, the same line out), so that a client can time the main loop's gaps as it does
 * through Tarvish's hook socket. BENCH_TABS opens that many tabs (default 1).
 * usage: minimal_terminal */
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vte/vte.h>

static VteTerminal* firstTerminal;

static void typeText(void) {
    const char* type = g_getenv("BENCH_TYPE");
    if (firstTerminal && type) vte_terminal_feed_child(firstTerminal, type, (gssize)strlen(type));
}

static void spawned(VteTerminal* terminal, GPid pid, GError* error, gpointer data) {
    (void)pid;
    (void)data;
    if (error || !g_object_get_data(G_OBJECT(terminal), "first")) return;
    firstTerminal = terminal;
    if (!g_getenv("BENCH_TYPE_WHEN_ASKED")) typeText();
}

static void addTab(GtkNotebook* notebook, gboolean first) {
    GtkWidget* terminal = vte_terminal_new();
    vte_terminal_set_scrollback_lines(VTE_TERMINAL(terminal), 10000);
    if (first) g_object_set_data(G_OBJECT(terminal), "first", GINT_TO_POINTER(1));
    char* argv[] = {"/bin/bash", NULL};
    vte_terminal_spawn_async(VTE_TERMINAL(terminal), VTE_PTY_DEFAULT, g_get_home_dir(), argv, NULL, G_SPAWN_DEFAULT,
                             NULL, NULL, NULL, -1, NULL, spawned, NULL);
    gtk_notebook_append_page(notebook, terminal, gtk_label_new("bash"));
}

/* The echo: every step runs on the main loop, so an answer waits for whatever the loop is doing. */
static gboolean echoReadable(gint fd, GIOCondition condition, gpointer data) {
    (void)condition;
    (void)data;
    char line[512];
    ssize_t n = recv(fd, line, sizeof line, MSG_DONTWAIT);
    if (n >= 4 && memcmp(line, "type", 4) == 0) typeText();
    if (n > 0) send(fd, line, (size_t)n, MSG_NOSIGNAL);
    close(fd);
    return G_SOURCE_REMOVE;
}

static gboolean echoAccept(gint fd, GIOCondition condition, gpointer data) {
    (void)condition;
    (void)data;
    int conn = accept(fd, NULL, NULL);
    if (conn >= 0) g_unix_fd_add(conn, G_IO_IN | G_IO_HUP, echoReadable, NULL);
    return G_SOURCE_CONTINUE;
}

static void startEcho(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    g_strlcpy(addr.sun_path, path, sizeof addr.sun_path);
    unlink(path);
    if (fd < 0 || bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 32) != 0) {
        g_printerr("minimal_terminal: no echo socket at %s\n", path);
        return;
    }
    g_unix_fd_add(fd, G_IO_IN, echoAccept, NULL);
}

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = gtk_application_window_new(app);
    /* Tarvish's first window: 0.85 of the first monitor in each direction, 1100 x 720 without
     * one. Both programs then draw and keep the same number of pixels. */
    int width = 1100, height = 720;
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    GdkMonitor* monitor = monitors ? g_list_model_get_item(monitors, 0) : NULL;
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        if (area.width > 0 && area.height > 0) {
            width = (int)(area.width * 0.85);
            height = (int)(area.height * 0.85);
        }
        g_object_unref(monitor);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* notebook = gtk_notebook_new();
    int tabs = g_getenv("BENCH_TABS") ? atoi(g_getenv("BENCH_TABS")) : 1;
    for (int i = 0; i < (tabs > 0 ? tabs : 1); ++i) addTab(GTK_NOTEBOOK(notebook), i == 0);
    gtk_window_set_child(GTK_WINDOW(window), notebook);
    /* The first terminal has the keyboard, as in any terminal program: its cursor blinks. */
    gtk_window_set_focus(GTK_WINDOW(window), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0));
    gtk_window_present(GTK_WINDOW(window));
    if (g_getenv("BENCH_ECHO")) startEcho(g_getenv("BENCH_ECHO"));
}

int main(int argc, char** argv) {
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
