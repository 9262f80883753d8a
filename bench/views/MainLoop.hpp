#pragma once
// The drawing benchmarks' main loop.
#include <glib.h>

#include <functional>

namespace tarvish::bench {

// Turns the main loop the way the application does (sleeping in poll until something is due)
// until pred() holds or the time is up; a busy or sleeping test loop would add its own delay.
inline bool turnUntil(const std::function<bool()>& pred, double seconds) {
    bool late = false;
    guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &late);
    while (!pred() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(guard);
    return pred();
}

}  // namespace tarvish::bench
