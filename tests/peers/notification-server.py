#!/usr/bin/python3
# A desktop notification service for tests, on the session bus: it owns
# org.freedesktop.Notifications and speaks its published interface (Notify, CloseNotification,
# GetCapabilities, GetServerInformation, the ActionInvoked and NotificationClosed signals).
# Each Notify is appended to the record file (argv[1]) as one JSON line. The test presses a
# notice's button with dev.tarvish.TestNotifications.Invoke(id, action_key) on the object
# /dev/tarvish/TestNotifications, which emits ActionInvoked for it.
# Debian's python3-dbus and python3-gi; run with /usr/bin/python3.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.last = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.last += 1
        nid = int(replaces_id) or self.last
        urgency = hints.get("urgency")
        entry = {
            "id": nid,
            "app_name": str(app_name),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "urgency": int(urgency) if urgency is not None else None,
            "desktop_entry": str(hints.get("desktop-entry", "")),
        }
        with open(self.record, "a") as f:
            f.write(json.dumps(entry) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("tarvish-test-notifications", "tarvish", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, notifications):
        super().__init__(bus, "/dev/tarvish/TestNotifications")
        self.notifications = notifications

    @dbus.service.method("dev.tarvish.TestNotifications", in_signature="us", out_signature="")
    def Invoke(self, nid, action_key):
        self.notifications.ActionInvoked(nid, action_key)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    notifications = Notifications(bus, sys.argv[1])
    Control(bus, notifications)
    # Owned last, so that a test waiting for the name finds the objects in place.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
