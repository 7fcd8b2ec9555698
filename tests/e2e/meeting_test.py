#!/usr/bin/python3
"""The real agent drives a stand-in meeting app over the control interface on 127.0.0.1:8124:
the agent finds the app by its desktop entry, connects without a token and keeps the one it is
handed, shows the live meeting state, sends a mute tap as the app's command, falls back when the
interface goes away, and comes back with the kept token.

Usage: meeting_test.py <panelwick binary> <source dir>"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.join(SRC, "tests/e2e"))
from harness import agent_files, check, clean_up, log_lines, stop_cleanly, tally  # noqa: E402
from meeting_rig import MeetingApp  # noqa: E402

def main():
    probe = socket.socket()
    # As the stand-in binds: connections of an earlier run that linger in TIME_WAIT do not count.
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", 8124))
    except OSError:
        print("127.0.0.1:8124 is in use, so the meeting app cannot be stood in for")
        sys.exit(1)
    finally:
        probe.close()

    work = tempfile.mkdtemp(prefix="panelwick-meeting-e2e-")
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_DATA_DIRS=os.path.join(work, "share"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
    for name in ("XDG_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    entry = os.path.join(apps, "teams.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Microsoft Teams\nExec=true\n")
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")

    config, dashboard, local_port = agent_files(work, "next_meeting: false\nmeeting: {app: teams}\n")

    standin = MeetingApp(dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry))
    stderr = open(os.path.join(work, "stderr"), "w+")
    agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                             stdout=subprocess.DEVNULL, stderr=stderr)
    origin = f"http://127.0.0.1:{local_port}"
    ws = None
    try:
        connected = standin.next("connected ", 10)
        check(connected is not None and "?token=&protocol-version=2.0.0" in connected,
              f"the agent finds the app and connects without a token ({connected})")

        ws = None
        for _ in range(100):
            try:
                ws = websocket.create_connection(origin.replace("http", "ws") + "/ws", origin=origin, timeout=5)
                break
            except OSError:
                time.sleep(0.05)

        def meeting_becomes(want, timeout=6):
            end = time.monotonic() + timeout
            seen = None
            while time.monotonic() < end:
                message = json.loads(ws.recv())
                if message.get("type") == "state":
                    seen = message.get("meeting")
                    if all(seen and seen.get(k) == v for k, v in want.items()):
                        return seen
            return seen

        standin.tell('update {"meetingState":{"isInMeeting":true,"isMuted":false,"isVideoOn":true},'
                     '"meetingPermissions":{"canReact":true}}')
        seen = meeting_becomes({"live": True, "inMeeting": True, "muted": False, "camera": True, "reactions": True})
        check(seen and seen.get("live") and seen.get("camera"), f"the dashboard shows the live meeting ({seen})")

        ws.send(json.dumps({"type": "action", "id": "meeting.mute"}))
        command = standin.next("command ", 5)
        check(command == 'command {"action":"toggle-mute","parameters":{},"requestId":1}',
              f"a mute tap arrives as the app's command ({command})")
        standin.tell('update {"meetingState":{"isInMeeting":true,"isMuted":true}}')
        seen = meeting_becomes({"muted": True})
        check(seen and seen.get("muted"), "the app's next update shows the microphone muted")

        # The interface goes away: the state falls back to what the agent can tell by itself.
        standin.tell("down")
        standin.tell("drop")
        seen = meeting_becomes({"live": False, "inMeeting": True})
        check(seen and not seen.get("live") and seen.get("inMeeting"), f"a dropped interface falls back ({seen})")
        note = "Teams: its control interface is not there (port 8124); using keyboard shortcuts"
        end = time.monotonic() + 8
        while time.monotonic() < end and note not in log_lines(os.path.join(logs, "agent.log")):
            time.sleep(0.1)
        check(note in log_lines(os.path.join(logs, "agent.log")), "the next attempt finds nothing and says so")
        check("Teams: approved this app" in log_lines(os.path.join(logs, "agent.log")), "the token refresh is noted")

        standin.tell("up")
        again = standin.next("connected ", 8)
        check(again is not None and "?token=tok-standin-1&protocol-version" in again,
              f"the next connection presents the kept token ({again})")
        seen = meeting_becomes({"live": True})
        check(seen and seen.get("live"), "the state is live again")
        keys = os.path.join(home, ".config/QVX-Panelwick/keys")
        kept = any("tok-standin-1" in open(os.path.join(keys, n), errors="replace").read()
                   for n in os.listdir(keys)) if os.path.isdir(keys) else False
        check(kept and not os.path.exists(os.path.join(home, ".config/QVX-Panelwick/teams.json")),
              "the token lies in the key store, not in teams.json")
    finally:
        if ws:
            ws.close()
        stop_cleanly(agent)
        standin.close()
        clean_up(stderr, work)
    tally("meeting")


main()
