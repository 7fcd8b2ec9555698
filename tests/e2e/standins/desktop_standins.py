#!/usr/bin/python3
"""Stand-ins for the session's desktop services, on the session bus the environment names:
the screen saver (Inhibit/UnInhibit), the desktop portal's Screenshot, and an app that sends
launcher-entry badge signals. Prints "ready"; then reads commands, one a line:
  badge <app uri> <count>   sends an Update with that count, visible
  state                     prints what was asked so far as one JSON line
  quit"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

asked = {"inhibits": {}, "released": [], "screenshots": []}


class ScreenSaver(dbus.service.Object):
    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        cookie = 41 + len(asked["inhibits"]) + len(asked["released"])
        asked["inhibits"][str(cookie)] = [str(application), str(reason)]
        return dbus.UInt32(cookie)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u")
    def UnInhibit(self, cookie):
        asked["inhibits"].pop(str(int(cookie)), None)
        asked["released"].append(int(cookie))


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o")
    def Screenshot(self, parent, options):
        asked["screenshots"].append(bool(options.get("interactive", False)))
        return dbus.ObjectPath("/org/freedesktop/portal/desktop/request/1/t")


class Launcher(dbus.service.Object):
    @dbus.service.signal("com.canonical.Unity.LauncherEntry", signature="sa{sv}")
    def Update(self, uri, properties):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName("org.freedesktop.ScreenSaver", bus),
             dbus.service.BusName("org.freedesktop.portal.Desktop", bus)]
    objects = [ScreenSaver(bus, "/org/freedesktop/ScreenSaver"), Portal(bus, "/org/freedesktop/portal/desktop")]
    launcher = Launcher(bus, "/org/example/launcher")
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not words or words[0] == "quit":
            loop.quit()
            return False
        if words[0] == "badge":
            launcher.Update(words[1], {"count": dbus.Int64(int(words[2])), "count-visible": dbus.Boolean(True)})
            print("ok", flush=True)
        elif words[0] == "state":
            print(json.dumps(asked), flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del names, objects


if __name__ == "__main__":
    main()
