#!/usr/bin/python3
"""The real agent on loopback: a temporary home, a test configuration on free ports, a test
dashboard folder and a fake logind on a private bus. Checks the page and /session, the state
then a heartbeat each second on a WebSocket, a command and its action-log line, refusal while
the screen is locked, a configuration edit picked up within two seconds, and a clean quit.

Usage: agent_test.py <panelwick binary> <source dir>"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import check, clean_up, file_lines, free_ports, stop_cleanly, tally, wait_for  # noqa: E402


def without_time(line):
    return line[22:] if len(line) > 22 else line


class Logind:
    def __init__(self, folder):
        self.proc = subprocess.Popen([sys.executable, os.path.join(SRC, "tests/e2e/standins/fake_logind.py"), "--dir", folder],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "ready":
            raise SystemExit("fake logind did not start")
        self.address = ready[1]

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if not answer.startswith("ok"):
            raise SystemExit(f"fake logind: {command}: {answer}")
        return answer

    def close(self):
        try:
            self.ask("quit")
        except (SystemExit, BrokenPipeError, ValueError):
            pass
        self.proc.wait(timeout=10)


def main():
    work = tempfile.mkdtemp(prefix="panelwick-agent-e2e-")
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_DATA_DIRS=os.path.join(work, "share"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
    env.pop("XDG_SESSION_ID", None)
    # The volume is on: keep the agent away from the user's own sound server.
    env.pop("PULSE_SERVER", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(home)
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")

    logind = Logind(os.path.join(work, "bus"))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = logind.address

    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    base = (f"server: {{port: {device_port}, local_port: {local_port}}}\n"
            "updates: false\nsystem: false\nnext_meeting: false\n")
    with open(config, "w") as f:
        f.write(base + "volume: true\n")
    os.utime(config, (1_000_000, 1_000_000))

    dashboard = os.path.join(work, "dashboard")
    os.makedirs(dashboard)
    page = "<!doctype html><title>test dashboard</title>\n"
    for name, text in [("index.html", page), ("app.js", "// test\n"), ("style.css", "body{}\n")]:
        with open(os.path.join(dashboard, name), "w") as f:
            f.write(text)

    stderr = open(os.path.join(work, "stderr"), "w+")
    agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                             stdout=subprocess.DEVNULL, stderr=stderr)
    origin = f"http://127.0.0.1:{local_port}"
    try:
        started = wait_for(lambda: any(l.startswith("Paired devices remembered: ")
                                       for l in map(without_time, file_lines(os.path.join(logs, "agent.log")))), 10)
        check(started, "the agent starts and writes its start-up lines")
        log = [without_time(l) for l in file_lines(os.path.join(logs, "agent.log"))]
        check(f"Dashboard for this computer: http://127.0.0.1:{local_port}/ (config {config})" in log,
              "the start-up lines name the local dashboard and the configuration")

        with urllib.request.urlopen(origin + "/", timeout=5) as answer:
            check(answer.status == 200 and answer.read().decode() == page, "the test dashboard page is served")
        with urllib.request.urlopen(origin + "/session", timeout=5) as answer:
            body = json.loads(answer.read())
            version = hashlib.sha256((page + "// test\n" + "body{}\n").encode()).hexdigest()[:12]
            check(body == {"paired": True, "version": version}, f"/session answers {body}")

        ws = websocket.create_connection(origin.replace("http", "ws") + "/ws", origin=origin, timeout=5)
        first = json.loads(ws.recv())
        check(first.get("type") == "state", "a new WebSocket receives the state first")
        beats = []
        t0 = time.monotonic()
        while len(beats) < 3 and time.monotonic() - t0 < 5:
            message = json.loads(ws.recv())
            if message == {"type": "heartbeat"}:
                beats.append(time.monotonic())
        gaps = [b - a for a, b in zip(beats, beats[1:])]
        check(len(beats) == 3 and all(0.7 < g < 1.3 for g in gaps), f"then a heartbeat each second (gaps {gaps})")

        def next_type():
            # The outcome of each message this session sends comes to it alone; what is
            # checked here is what every dashboard is sent.
            while True:
                message = json.loads(ws.recv())
                if message.get("type") not in ("heartbeat", "outcome"):
                    return message

        actions = os.path.join(logs, "actions.log")
        ws.send(json.dumps({"type": "volume", "level": 30}))
        line = wait_for(lambda: [without_time(l) for l in file_lines(actions)], 3)
        check(line and line[-1] == "local  volume 30  ok", f"a command writes its action-log line ({line})")
        # The new level is shown at once, before any sound server has it (none runs here).
        check(next_type().get("volume") == 30, "the dashboards are sent the new level")

        logind.ask("locked-hint true")
        check(next_type() == {"type": "locked"}, "locking the screen sends the locked message")
        ws.send(json.dumps({"type": "volume", "level": 40}))
        line = wait_for(lambda: (l := [without_time(x) for x in file_lines(actions)]) and l[-1].endswith("locked") and l, 3)
        check(line and line[-1] == "local  refused  locked", f"a command while locked is refused ({line})")
        logind.ask("locked-hint false")
        check(next_type().get("type") == "state", "unlocking sends the state again")

        # An edit is picked up within two seconds of its new modification time.
        # Written whole and then put in place, so the agent never reads half a file.
        with open(config + ".new", "w") as f:
            f.write(base + "volume: false\nlock_button: false\n")
        os.utime(config + ".new", (2_000_000, 2_000_000))
        os.replace(config + ".new", config)
        edited = time.monotonic()
        state = next_type()
        took = time.monotonic() - edited
        check(state.get("type") == "state" and "lockButton" not in state and took < 2.0,
              f"an edited configuration reaches the dashboard within 2 s (took {took:.2f} s)")
        # The state can reach the dashboard a moment before the line reaches the file.
        reloaded = lambda: "Config reloaded" in [without_time(l) for l in file_lines(os.path.join(logs, "agent.log"))]
        check(wait_for(reloaded, 2.0), "the reload is logged")
        ws.close()
    finally:
        stop_cleanly(agent)
        logind.close()
        clean_up(stderr, work)
    tally("agent")


main()
