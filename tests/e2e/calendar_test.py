#!/usr/bin/python3
"""The real agent reads the next meeting from a real Evolution Data Server on a private session
bus, holding a local calendar: the next meeting shows with its join link, one the user declined is
skipped, and a changed event shows without waiting for the 30-second refresh.

Usage: calendar_test.py <panelwick binary> <source dir>"""

import datetime
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import agent_files, check, clean_up, tally  # noqa: E402
TEAMS = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_e2e%40thread.v2/0"


def stamp(t):
    return t.strftime("%Y%m%dT%H%M%SZ")


def event(uid, title, start, minutes, extra=""):
    return (f"BEGIN:VEVENT\r\nUID:{uid}\r\nDTSTAMP:{stamp(start)}\r\nDTSTART:{stamp(start)}\r\n"
            f"DTEND:{stamp(start + datetime.timedelta(minutes=minutes))}\r\nSUMMARY:{title}\r\n{extra}END:VEVENT\r\n")


def has_name(env, name):
    try:
        return dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"]).name_has_owner(name)
    except dbus.DBusException:
        return False


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


RENAME = """
import gi, sys
gi.require_version("EDataServer", "1.2"); gi.require_version("ECal", "2.0")
from gi.repository import EDataServer, ECal
registry = EDataServer.SourceRegistry.new_sync(None)
client = ECal.Client.connect_sync(registry.ref_source("system-calendar"), ECal.ClientSourceType.EVENTS, 4294967295, None)
ok, component = client.get_object_sync(sys.argv[1], None, None)
component.set_summary(sys.argv[2])
client.modify_object_sync(component, ECal.ObjModType.THIS, ECal.OperationFlags.NONE, None)
"""


def main():
    work = tempfile.mkdtemp(prefix="panelwick-calendar-e2e-")
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_STATE_HOME=os.path.join(work, "state"), XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
               GSETTINGS_BACKEND="memory")
    # A sanitizer build reports what the calendar library itself keeps; only that is let pass.
    suppressions = "suppressions=" + os.path.join(SRC, "tests/e2e/desktop-libraries.lsan")
    env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), suppressions]))
    # Whole stacks, so the suppression sees the library the allocation came from.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
    for name in ("XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(home)
    # The user's own address, as an account's mail identity gives it.
    sources = os.path.join(env["XDG_CONFIG_HOME"], "evolution/sources")
    os.makedirs(sources)
    with open(os.path.join(sources, "me.source"), "w") as f:
        f.write("[Data Source]\nDisplayName=Me\nEnabled=true\nParent=\n\n[Mail Identity]\nAddress=me@example.com\nName=Me\n")
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    calendar = os.path.join(env["XDG_DATA_HOME"], "evolution/calendar/system")
    os.makedirs(calendar)
    with open(os.path.join(calendar, "calendar.ics"), "w", newline="") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Panelwick tests//EN\r\n" +
                event("declined-1", "Declined sync", now + datetime.timedelta(minutes=10), 30,
                      "ORGANIZER:mailto:boss@example.com\r\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\r\n"
                      "ATTENDEE;PARTSTAT=ACCEPTED:mailto:other@example.com\r\n") +
                event("review-1", "Design review", now + datetime.timedelta(minutes=20), 45,
                      f"DESCRIPTION:Join the meeting: {TEAMS}\r\n") +
                event("lunch-1", "Lunch", now + datetime.timedelta(hours=3), 60) +
                "END:VCALENDAR\r\n")

    # A private session bus that starts nothing by itself: every service is ours to stop.
    bus_config = os.path.join(work, "bus.conf")
    with open(bus_config, "w") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                f'<busconfig><type>session</type><listen>unix:path={work}/bus</listen>'
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + bus_config, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    started = [bus]
    agent = None
    ws = None
    stderr = open(os.path.join(work, "stderr"), "w+")
    try:
        registry = subprocess.Popen(["/usr/libexec/evolution-source-registry"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(registry)
        check(wait_for(lambda: has_name(env, "org.gnome.evolution.dataserver.Sources5"), 15),
              "the calendar's source registry comes up")
        factory = subprocess.Popen(["/usr/libexec/evolution-calendar-factory", "-r"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(factory)
        check(wait_for(lambda: has_name(env, "org.gnome.evolution.dataserver.Calendar8"), 15),
              "the calendar factory comes up")

        config, dashboard, local_port = agent_files(work, "next_meeting: true\n")
        agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                                 stdout=subprocess.DEVNULL, stderr=stderr)
        origin = f"http://127.0.0.1:{local_port}"
        for _ in range(200):
            try:
                ws = websocket.create_connection(origin.replace("http", "ws") + "/ws", origin=origin, timeout=5)
                break
            except OSError:
                time.sleep(0.05)

        def next_becomes(title, timeout):
            end = time.monotonic() + timeout
            seen = None
            while time.monotonic() < end:
                message = json.loads(ws.recv())
                if message.get("type") == "state":
                    seen = message.get("next")
                    if seen and seen.get("title") == title:
                        return seen
            return seen

        seen = next_becomes("Design review", 15)
        start = int((now + datetime.timedelta(minutes=20)).timestamp())
        check(seen == {"title": "Design review", "start": start, "end": start + 45 * 60, "canJoin": True},
              f"the next meeting shows with its join link, the declined one skipped ({seen})")
        log = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick/agent.log")
        with open(log) as f:
            notes = [l.rstrip("\n")[22:] for l in f]
        check("Calendar: 2 calendars on this computer; a next meeting is showing" in notes,
              "the log counts the calendars (the personal one and birthdays)")

        changed = time.monotonic()
        subprocess.run(["/usr/bin/python3", "-c", RENAME, "review-1", "Design review, moved"], env=env, check=True,
                       timeout=20)
        seen = next_becomes("Design review, moved", 25)
        took = time.monotonic() - changed
        check(seen and seen.get("title") == "Design review, moved" and took < 15,
              f"a changed event shows without waiting for the refresh ({took:.1f} s)")
    finally:
        if ws:
            ws.close()
        if agent:
            agent.send_signal(signal.SIGTERM)
            try:
                status = agent.wait(timeout=10)
            except subprocess.TimeoutExpired:
                agent.kill()
                status = "hung"
            check(status == 0, f"SIGTERM ends the agent cleanly (status {status})")
        for proc in reversed(started):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        clean_up(stderr, work)
    tally("calendar")


main()
