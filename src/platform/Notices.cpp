#include "platform/Notices.hpp"

#include <gio/gio.h>

namespace tarvish::Notices {

bool send(const Notice& notice) {
    GApplication* app = g_application_get_default();
    if (!app || !g_application_get_is_registered(app)) return false;
    GNotification* n = g_notification_new(notice.title.c_str());
    g_notification_set_body(n, notice.body.c_str());
    g_notification_set_priority(n, G_NOTIFICATION_PRIORITY_HIGH);
    if (!notice.action.empty())
        g_notification_set_default_action_and_target_value(n, notice.action.c_str(),
                                                           g_variant_new_string(notice.target.c_str()));
    g_application_send_notification(app, notice.id.c_str(), n);
    g_object_unref(n);
    return true;
}

}  // namespace tarvish::Notices
