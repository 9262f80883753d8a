/* Times a program's start from outside, as a person sees it: starts the program given on the
 * command line and prints the milliseconds until its first top-level window was mapped and until
 * that window's first frame was drawn (the first damage the X server reports for it), then the
 * program's process id. The program keeps running; the caller ends it.
 * usage: startup_mapwatch <program> [arguments...]
 * prints: mapped_ms first_frame_ms pid          (-1 for a step that did not come within 30 s) */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { giveUpMs = 30000 };

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: startup_mapwatch <program> [arguments...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "startup_mapwatch: needs an X display with the DAMAGE extension\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    double started = nowMs();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        perror("startup_mapwatch");
        return 1;
    }
    double mapped = -1, drawn = -1;
    Window window = 0;
    int fd = ConnectionNumber(display);
    while (drawn < 0 && nowMs() - started < giveUpMs) {
        if (!XPending(display)) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !window && !event.xmap.override_redirect) {
            mapped = nowMs() - started;
            window = event.xmap.window;
            XDamageCreate(display, window, XDamageReportNonEmpty);
            XSync(display, False);
        } else if (event.type == damageEvent + XDamageNotify && window &&
                   ((XDamageNotifyEvent*)&event)->drawable == window) {
            drawn = nowMs() - started;
        }
    }
    printf("%.1f %.1f %d\n", mapped, drawn, (int)pid);
    fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
