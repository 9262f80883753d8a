/* Counts the frames a program draws while it should be idle, from outside: watches every mapped
 * top-level window of the X display for the given seconds and prints the frames a second of the
 * window that drew most. A frame is one damage report; the damage is taken away at once, so the
 * next frame reports again (frames closer together than one round trip count once).
 * usage: frame_count <seconds>
 * prints: frames_per_second */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { maxWindows = 64 };

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0;
    if (seconds <= 0) {
        fprintf(stderr, "usage: frame_count <seconds>\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        fprintf(stderr, "frame_count: needs an X display with the DAMAGE extension\n");
        return 1;
    }
    Window root = DefaultRootWindow(display), parent = 0, *children = NULL;
    unsigned int count = 0;
    XQueryTree(display, root, &root, &parent, &children, &count);
    Window windows[maxWindows];
    Damage damages[maxWindows];
    long frames[maxWindows] = {0};
    int watched = 0;
    for (unsigned int i = 0; i < count && watched < maxWindows; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.override_redirect)
            continue;
        windows[watched] = children[i];
        damages[watched] = XDamageCreate(display, children[i], XDamageReportNonEmpty);
        ++watched;
    }
    if (children) XFree(children);
    XSync(display, False);
    /* What was damaged before the watch began is not a frame of the watch. */
    for (int i = 0; i < watched; ++i) XDamageSubtract(display, damages[i], None, None);
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }

    const double started = nowMs();
    int fd = ConnectionNumber(display);
    while (nowMs() - started < seconds * 1e3) {
        if (!XPending(display)) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != damageEvent + XDamageNotify) continue;
        XDamageNotifyEvent* d = (XDamageNotifyEvent*)&event;
        for (int i = 0; i < watched; ++i) {
            if (d->drawable != windows[i]) continue;
            ++frames[i];
            XDamageSubtract(display, damages[i], None, None);
        }
    }
    long most = 0;
    for (int i = 0; i < watched; ++i)
        if (frames[i] > most) most = frames[i];
    printf("%.2f\n", (double)most / seconds);
    XCloseDisplay(display);
    return 0;
}
