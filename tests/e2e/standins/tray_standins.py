#!/usr/bin/python3
"""A tray and a notification server on the session bus, as a panel has them: the
StatusNotifierWatcher (which also reads the items' menus as a tray host does: AboutToShow, then
GetLayout, and Event "clicked") and org.freedesktop.Notifications (which keeps what it was
asked to show and answers with ActionInvoked or NotificationClosed when told).

Prints "ready" once both names are owned, "registered <service>" for each item registered and
"notify <json>" for each notification. Commands on standard input, one a line, each answered by
one line:
  layout              -> "layout <json>": the first item's menu after AboutToShow(0), as
                         {"label", "enabled", "toggle", "checked", "separator", "children"}
  click <label>       -> "clicked <id>" after Event(id, "clicked") on the row with that label
  invoke <id> <key>   -> "invoked": ActionInvoked(id, key), then NotificationClosed(id, 3)
  close <id>          -> "closed": NotificationClosed(id, 2), the user dismissed it
  quit"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"


def say(*words):
    print(*words, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # As trays do: a path names an object of the caller, a name its own item.
        self.items.append(sender if service.startswith("/") else service)
        say("registered", service)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next = 1

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        number = self.next
        self.next += 1
        say("notify", json.dumps({"id": number, "app": str(app), "summary": str(summary), "body": str(body),
                                  "actions": [str(a) for a in actions], "timeout": int(timeout)}))
        return dbus.UInt32(number)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, number):
        self.NotificationClosed(number, 3)

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "test", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, number, key):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, number, reason):
        pass


def row(layout):
    number, props, children = layout
    out = {"id": int(number)}
    if props.get("type") == "separator":
        out["separator"] = True
    else:
        out["label"] = str(props.get("label", ""))
        out["enabled"] = bool(props.get("enabled", True))
        out["toggle"] = str(props.get("toggle-type", ""))
        out["checked"] = int(props.get("toggle-state", 0)) == 1
    if children:
        out["children"] = [row(child) for child in children]
    return out


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    notifications = Notifications(bus)
    names = [dbus.service.BusName(WATCHER, bus), dbus.service.BusName(NOTIFICATIONS, bus)]
    loop = GLib.MainLoop()

    def menu():
        item = bus.get_object(watcher.items[-1], "/StatusNotifierItem")
        path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
        return dbus.Interface(bus.get_object(watcher.items[-1], path), "com.canonical.dbusmenu")

    def layout():
        m = menu()
        m.AboutToShow(0)
        revision, root = m.GetLayout(0, -1, dbus.Array([], signature="s"))
        return row(root)

    def find(rows, label):
        for r in rows:
            if r.get("label") == label:
                return r["id"]
            found = find(r.get("children", []), label)
            if found is not None:
                return found
        return None

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.strip().split(" ", 1)
        try:
            if words[0] == "layout":
                say("layout", json.dumps(layout()))
            elif words[0] == "click":
                number = find(layout().get("children", []), words[1])
                if number is None:
                    say("error no row", words[1])
                else:
                    menu().Event(number, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
                    say("clicked", number)
            elif words[0] == "invoke":
                number, key = words[1].split(" ", 1)
                notifications.ActionInvoked(dbus.UInt32(int(number)), key)
                notifications.NotificationClosed(dbus.UInt32(int(number)), dbus.UInt32(3))
                say("invoked")
            elif words[0] == "close":
                notifications.NotificationClosed(dbus.UInt32(int(words[1])), dbus.UInt32(2))
                say("closed")
            elif words[0] == "quit":
                loop.quit()
                return False
            else:
                say("error unknown command")
        except dbus.DBusException as e:
            say("error", e.get_dbus_name())
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()
    del names


if __name__ == "__main__":
    main()
