#!/usr/bin/python3
"""A stand-in media player on the session bus: the real MPRIS 2 interface (org.mpris.MediaPlayer2
and its Player, Get/GetAll/Set, PropertiesChanged and Seeked) at /org/mpris/MediaPlayer2, owning
org.mpris.MediaPlayer2.<name>. The test drives it over standard input, one JSON object a line:
  {"track": {...metadata...}}  {"status": "Playing"}  {"position": seconds}  {"seek": seconds}
  {"quit": true}
Each is answered "ok" on standard output once done and signalled; the first line out is "ready".
Every method called on it is appended to <calls file>, one name a line. A silent player, as some
players are, answers every question but sends no signal at all.

Usage: mpris_player.py <name> <identity> <desktop entry> <calls file> [silent]"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME, IDENTITY, DESKTOP, CALLS = sys.argv[1:5]
SILENT = sys.argv[5:6] == ["silent"]
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.status = "Stopped"
        self.metadata = dbus.Dictionary({}, signature="sv")
        self.position = 0

    def root(self):
        return {"CanQuit": False, "CanRaise": False, "HasTrackList": False, "Identity": IDENTITY,
                "DesktopEntry": DESKTOP, "SupportedUriSchemes": dbus.Array([], signature="s"),
                "SupportedMimeTypes": dbus.Array([], signature="s")}

    def player(self):
        return {"PlaybackStatus": self.status, "LoopStatus": "None", "Rate": dbus.Double(1.0),
                "Shuffle": False, "Metadata": self.metadata, "Volume": dbus.Double(1.0),
                "Position": dbus.Int64(self.position), "MinimumRate": dbus.Double(1.0),
                "MaximumRate": dbus.Double(1.0), "CanGoNext": True, "CanGoPrevious": True,
                "CanPlay": True, "CanPause": True, "CanSeek": False, "CanControl": True}

    def record(self, call):
        with open(CALLS, "a") as f:
            f.write(call + "\n")

    def changed(self, **props):
        if not SILENT:
            self.PropertiesChanged(PLAYER, props, dbus.Array([], signature="s"))

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return (self.root() if interface == ROOT else self.player())[prop]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == ROOT:
            return self.root()
        if interface == PLAYER:
            return self.player()
        return {}

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, prop, value):
        pass

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.signal(PLAYER, signature="x")
    def Seeked(self, position):
        pass

    @dbus.service.method(ROOT)
    def Raise(self):
        self.record("Raise")

    @dbus.service.method(ROOT)
    def Quit(self):
        self.record("Quit")

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self.record("PlayPause")
        self.status = "Paused" if self.status == "Playing" else "Playing"
        self.changed(PlaybackStatus=self.status)

    @dbus.service.method(PLAYER)
    def Play(self):
        self.record("Play")

    @dbus.service.method(PLAYER)
    def Pause(self):
        self.record("Pause")

    @dbus.service.method(PLAYER)
    def Stop(self):
        self.record("Stop")

    @dbus.service.method(PLAYER)
    def Next(self):
        self.record("Next")

    @dbus.service.method(PLAYER)
    def Previous(self):
        self.record("Previous")

    @dbus.service.method(PLAYER, in_signature="x")
    def Seek(self, offset):
        self.record("Seek")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus)
    name = dbus.service.BusName(ROOT + "." + NAME, bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        order = json.loads(line)
        if "track" in order:
            t = order["track"]
            meta = {"mpris:trackid": dbus.ObjectPath("/org/example/track/1")}
            for key in ("xesam:title", "xesam:album", "mpris:artUrl"):
                if key in t:
                    meta[key] = t[key]
            if "xesam:artist" in t:
                meta["xesam:artist"] = dbus.Array(t["xesam:artist"], signature="s")
            if "mpris:length" in t:
                meta["mpris:length"] = dbus.Int64(t["mpris:length"])
            player.metadata = dbus.Dictionary(meta, signature="sv")
            player.changed(Metadata=player.metadata)
        if "position" in order:
            player.position = int(order["position"] * 1_000_000)
        if "seek" in order:
            player.position = int(order["seek"] * 1_000_000)
            if not SILENT:
                player.Seeked(dbus.Int64(player.position))
        if "status" in order:
            player.status = order["status"]
            player.changed(PlaybackStatus=player.status)
        if order.get("quit"):
            loop.quit()
        print("ok", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


main()
