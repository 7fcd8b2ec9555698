#!/usr/bin/python3
"""A stand-in for systemd-logind on a private D-Bus bus, for tests.

Starts its own dbus-daemon (permissive, system-bus-like), owns org.freedesktop.login1 on
it and serves one session of the calling user: the Manager's GetSessionByPID, GetSession
and GetUser, the session's LockedHint, Active and Id properties with PropertiesChanged,
its Lock and Unlock methods and signals, and the Manager's PrepareForSleep signal.

Usage:
  fake_logind.py [--dir DIR] [--session-id ID] [--locked] [--inactive]
                 [--no-session-by-pid] [--no-display] [--no-locker] [--no-logind]

  --dir DIR             where the bus socket and config go (default: a new temporary folder,
                        removed on exit)
  --session-id ID       the session's id (default c1); GetSession answers only for it
  --locked, --inactive  start with LockedHint true, or Active false
  --no-session-by-pid   GetSessionByPID fails (as for a process outside any session)
  --no-display          the user has no display session
  --no-locker           Lock() and Unlock() only emit their signals; by default a screen
                        locker is mimicked and LockedHint follows them
  --no-logind           run the bus only, with nobody owning org.freedesktop.login1
  --verbose             let dbus-daemon's own messages through to standard error

On standard output the first line is "ready <bus address>"; point DBUS_SYSTEM_BUS_ADDRESS
at that address. Then one command per line on standard input, each answered with one line
starting "ok" (or "error <why>"):
  locked-hint true|false   set LockedHint, emitting PropertiesChanged
  active true|false        set Active, emitting PropertiesChanged
  signal lock|unlock       emit the session's Lock or Unlock signal
  sleep true|false         emit the Manager's PrepareForSleep
  display true|false       give the user a display session (emitting the Manager's
                           SessionNew), or take it away
  forge lock|unlock|sleep NAME
                           the same signal with logind's path and interface, but sent from
                           another connection to the unique bus name NAME
  callers                  "ok" and the unique names that have called the Manager
  calls                    "ok" and the session methods called so far (Lock, Unlock)
  state                    "ok locked-hint=<bool> active=<bool>"
  quit                     stop (end of input does the same)
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOGIN1 = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER = LOGIN1 + ".Manager"
SESSION = LOGIN1 + ".Session"
USER = LOGIN1 + ".User"
PROPERTIES = "org.freedesktop.DBus.Properties"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""


def escape_path(text):
    """logind's object-path escaping: anything but [A-Za-z0-9] becomes _xx."""
    out = []
    for i, ch in enumerate(text):
        if ch.isascii() and (ch.isalpha() or (ch.isdigit() and i > 0)):
            out.append(ch)
        else:
            out.append("_%02x" % ord(ch))
    return "".join(out)


class Objects:
    def __init__(self, conn, args):
        self.conn = conn
        self.args = args
        self.uid = os.getuid()
        self.session_id = args.session_id
        self.session_path = MANAGER_PATH + "/session/" + escape_path(self.session_id)
        self.user_path = MANAGER_PATH + "/user/_" + str(self.uid)
        self.props = {
            "Id": dbus.String(self.session_id),
            "Active": dbus.Boolean(not args.inactive),
            "LockedHint": dbus.Boolean(args.locked),
        }
        self.callers = []
        self.calls = []
        self.manager = Manager(conn, MANAGER_PATH, self)
        self.session = Session(conn, self.session_path, self)
        self.user = User(conn, self.user_path, self)

    def set_property(self, name, value):
        self.props[name] = dbus.Boolean(value)
        self.session.PropertiesChanged(SESSION, {name: dbus.Boolean(value)}, dbus.Array([], signature="s"))

    def signal(self, conn, path, interface, member, args=(), destination=None):
        msg = dbus.lowlevel.SignalMessage(path, interface, member)
        if args:
            msg.append(*args, signature="b")
        if destination:
            msg.set_destination(destination)
        conn.send_message(msg)
        conn.flush()


class Manager(dbus.service.Object):
    def __init__(self, conn, path, objects):
        super().__init__(conn, path)
        self.objects = objects

    def _note(self, sender):
        if sender not in self.objects.callers:
            self.objects.callers.append(sender)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o", sender_keyword="sender")
    def GetSessionByPID(self, pid, sender=None):
        self._note(sender)
        if self.objects.args.no_session_by_pid:
            raise dbus.exceptions.DBusException("PID %d does not belong to any known session" % pid,
                                                name=LOGIN1 + ".NoSessionForPID")
        return dbus.ObjectPath(self.objects.session_path)

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o", sender_keyword="sender")
    def GetSession(self, session_id, sender=None):
        self._note(sender)
        if session_id != self.objects.session_id:
            raise dbus.exceptions.DBusException("No session '%s' known" % session_id, name=LOGIN1 + ".NoSuchSession")
        return dbus.ObjectPath(self.objects.session_path)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o", sender_keyword="sender")
    def GetUser(self, uid, sender=None):
        self._note(sender)
        if uid != self.objects.uid:
            raise dbus.exceptions.DBusException("User %d is not logged in" % uid, name=LOGIN1 + ".NoSuchUser")
        return dbus.ObjectPath(self.objects.user_path)


class PropertyObject(dbus.service.Object):
    interface = None

    def __init__(self, conn, path, objects):
        super().__init__(conn, path)
        self.objects = objects

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties()
        if interface != self.interface or name not in props:
            raise dbus.exceptions.DBusException("Unknown property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == self.interface else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Session(PropertyObject):
    interface = SESSION

    def properties(self):
        return dict(self.objects.props)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Lock(self):
        self.objects.calls.append("Lock")
        self.objects.signal(self.objects.conn, self.objects.session_path, SESSION, "Lock")
        if not self.objects.args.no_locker:
            self.objects.set_property("LockedHint", True)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Unlock(self):
        self.objects.calls.append("Unlock")
        self.objects.signal(self.objects.conn, self.objects.session_path, SESSION, "Unlock")
        if not self.objects.args.no_locker:
            self.objects.set_property("LockedHint", False)


class User(PropertyObject):
    interface = USER

    def properties(self):
        if self.objects.args.no_display:
            return {"Display": dbus.Struct(("", dbus.ObjectPath("/")), signature="so")}
        return {"Display": dbus.Struct((self.objects.session_id, dbus.ObjectPath(self.objects.session_path)),
                                       signature="so")}


def boolean(word):
    if word == "true":
        return True
    if word == "false":
        return False
    raise ValueError("expected true or false, not %r" % word)


class Commands:
    def __init__(self, loop, address, objects):
        self.loop = loop
        self.address = address
        self.objects = objects
        self.forger = None
        self.pending = b""

    def reply(self, line):
        try:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        except BrokenPipeError:
            self.loop.quit()  # nobody listens any more

    def run(self, words):
        o = self.objects
        if not words:
            return "error empty command"
        cmd, rest = words[0], words[1:]
        if cmd == "quit":
            self.loop.quit()
            return "ok"
        if o is None:
            return "error no logind on this bus"
        if cmd == "locked-hint" and len(rest) == 1:
            o.set_property("LockedHint", boolean(rest[0]))
        elif cmd == "active" and len(rest) == 1:
            o.set_property("Active", boolean(rest[0]))
        elif cmd == "signal" and rest in (["lock"], ["unlock"]):
            o.signal(o.conn, o.session_path, SESSION, rest[0].capitalize())
        elif cmd == "display" and len(rest) == 1:
            o.args.no_display = not boolean(rest[0])
            if not o.args.no_display:
                msg = dbus.lowlevel.SignalMessage(MANAGER_PATH, MANAGER, "SessionNew")
                msg.append(o.session_id, dbus.ObjectPath(o.session_path), signature="so")
                o.conn.send_message(msg)
                o.conn.flush()
        elif cmd == "sleep" and len(rest) == 1:
            o.signal(o.conn, MANAGER_PATH, MANAGER, "PrepareForSleep", (boolean(rest[0]),))
        elif cmd == "forge" and len(rest) == 2 and rest[0] in ("lock", "unlock", "sleep"):
            if self.forger is None:
                self.forger = dbus.bus.BusConnection(self.address)
            if rest[0] == "sleep":
                o.signal(self.forger, MANAGER_PATH, MANAGER, "PrepareForSleep", (True,), rest[1])
            else:
                o.signal(self.forger, o.session_path, SESSION, rest[0].capitalize(), (), rest[1])
        elif cmd == "callers" and not rest:
            return " ".join(["ok"] + [str(c) for c in o.callers])
        elif cmd == "calls" and not rest:
            return " ".join(["ok"] + o.calls)
        elif cmd == "state" and not rest:
            return "ok locked-hint=%s active=%s" % (str(bool(o.props["LockedHint"])).lower(),
                                                    str(bool(o.props["Active"])).lower())
        else:
            return "error unknown command: " + " ".join(words)
        return "ok"

    def on_input(self, fd, condition):
        data = os.read(fd, 4096) if condition & GLib.IO_IN else b""
        if not data:
            self.loop.quit()
            return False
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            try:
                answer = self.run(line.decode("utf-8", "replace").split())
            except (ValueError, dbus.exceptions.DBusException) as error:
                answer = "error " + str(error).replace("\n", " ")
            self.reply(answer)
        return True


def main():
    parser = argparse.ArgumentParser(description="A fake systemd-logind on a private bus.")
    parser.add_argument("--dir")
    parser.add_argument("--session-id", default="c1")
    parser.add_argument("--locked", action="store_true")
    parser.add_argument("--inactive", action="store_true")
    parser.add_argument("--no-session-by-pid", action="store_true")
    parser.add_argument("--no-display", action="store_true")
    parser.add_argument("--no-locker", action="store_true")
    parser.add_argument("--no-logind", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    own_dir = args.dir is None
    folder = tempfile.mkdtemp(prefix="fake-logind-") if own_dir else args.dir
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(socket=os.path.join(folder, "system_bus_socket")))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              stderr=None if args.verbose else subprocess.DEVNULL)

    def cleanup(*_):
        if daemon.poll() is None:
            daemon.terminate()
            try:
                daemon.wait(5)
            except subprocess.TimeoutExpired:
                daemon.kill()
        if own_dir:
            shutil.rmtree(folder, ignore_errors=True)

    signal.signal(signal.SIGTERM, lambda *_: (cleanup(), os._exit(0)))
    try:
        address = daemon.stdout.readline().decode().strip()
        if not address:
            print("error dbus-daemon did not start", flush=True)
            return 1
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        conn = dbus.bus.BusConnection(address)
        objects = None
        owned = []
        if not args.no_logind:
            objects = Objects(conn, args)
            owned.append(dbus.service.BusName(LOGIN1, bus=conn, do_not_queue=True))
        loop = GLib.MainLoop()
        commands = Commands(loop, address, objects)
        GLib.io_add_watch(0, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, commands.on_input)
        commands.reply("ready " + address)
        loop.run()
        owned.clear()  # gives the name back while the bus is still there
        return 0
    finally:
        cleanup()


if __name__ == "__main__":
    sys.exit(main())
