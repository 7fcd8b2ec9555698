#!/usr/bin/python3
"""The real agent under a flood: one local session after another sends refused messages as fast
as the socket takes them, with 1,500 extra processes making /proc heavier. Checks that each
flooding session is closed within 10 s with its line in the agent log, that a fresh dashboard
gets its first state within 2 s while the flood goes on, and that SIGTERM still ends the agent
within 3 s.

Usage: flood_test.py <panelwick binary> <source dir>"""

import os
import signal
import subprocess
import sys
import threading
import time

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from harness import (Agent, app, check, desktop_entry, private_bus, run, start, user_env, user_folders,  # noqa: E402
                     wait_for)

import websocket  # noqa: E402
from websocket import ABNF  # noqa: E402

EXTRA_PROCESSES = 1500
# Refused whatever the state: not a message, an unknown action, an app that is not running.
REFUSED = [b"not json", b'{"type":"action","id":"nope"}', b'{"type":"app","verb":"activate","bundleID":"nope"}']


class Flood:
    """Sessions opened one after another, each sending refused messages until the agent closes
    it. The seconds each one lasted, from its first frame to its end."""

    def __init__(self, url, origin):
        self.url, self.origin = url, origin
        self.lasted = []
        self.sent = 0
        self.running = True
        burst = b"".join(ABNF.create_frame(REFUSED[i % len(REFUSED)], ABNF.OPCODE_TEXT).format() for i in range(300))
        self.burst = burst
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while self.running:
            try:
                ws = websocket.create_connection(self.url, origin=self.origin, timeout=20)
            except OSError:
                time.sleep(0.01)
                continue
            began = time.monotonic()
            try:
                while self.running:
                    ws.sock.sendall(self.burst)
                    self.sent += 300
            except OSError:
                pass
            if self.running:
                self.lasted.append(time.monotonic() - began)
            try:
                ws.sock.close()
            except OSError:
                pass

    def stop(self):
        self.running = False
        self.thread.join(timeout=30)


def first_state_seconds(agent):
    """Seconds from opening a fresh dashboard to its first state message; None past 5 s."""
    began = time.monotonic()
    try:
        d = agent.dashboard()
    except (OSError, websocket.WebSocketException):
        return None
    state = d.until_state(lambda s: True, 5)
    took = time.monotonic() - began
    d.ws.close()
    return took if state is not None else None


def main(work):
    home, data, applications, runtime = user_folders(work)
    env = user_env(work, home, data, runtime)
    env.pop("PULSE_SERVER", None)  # nothing here plays sound
    env["DBUS_SESSION_BUS_ADDRESS"] = private_bus(work, "session", env)

    # The extra processes, all in one group so they end together. Launched from a desktop
    # entry, as far as their variables tell, so every look at the running apps reads them all.
    entry = desktop_entry(applications, "org.example.Sleeper", "Sleeper")
    sleepers = start(["/bin/sh", "-c", f"i=0; while [ $i -lt {EXTRA_PROCESSES} ]; do sleep 600 & i=$((i+1)); done; "
                      "echo started; wait"], dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry), stdout=subprocess.PIPE,
                     text=True, start_new_session=True)
    check(sleepers.stdout.readline().strip() == "started", f"{EXTRA_PROCESSES} extra processes run")

    agent = Agent(BIN, work, env, "apps: true\nnext_meeting: false\n")
    agent.check_started()
    try:
        calm = first_state_seconds(agent)
        check(calm is not None, f"a dashboard gets its first state before the flood ({calm} s)")
        d = agent.dashboard()
        check(d.until_state(lambda s: app(s, "org.example.Sleeper"), 10) is not None,
              "the extra processes are a running app")
        d.ws.close()

        origin = f"http://127.0.0.1:{agent.local_port}"
        flood = Flood(origin.replace("http", "ws") + "/ws", origin)
        check(wait_for(lambda: flood.lasted, 10, 0.02), "the first flooding session is closed")
        tries = [first_state_seconds(agent) for _ in range(5)]
        check(all(t is not None and t < 2 for t in tries),
              f"while the flood goes on, a fresh dashboard gets its first state within 2 s: {tries}")
        wait_for(lambda: len(flood.lasted) >= 2, 20, 0.02)
        lasted = list(flood.lasted)
        check(len(lasted) >= 2 and max(lasted) < 10,
              f"every flooding session is closed within 10 s: {[round(s, 2) for s in lasted[:10]]}"
              f" ({len(lasted)} sessions, {flood.sent} messages sent)")
        closed = [line for line in agent.lines("agent.log") if "sent messages faster than anyone taps" in line]
        check(closed and closed[0] == "Dashboard local closed: it sent messages faster than anyone taps (over 40 a second)",
              f"the agent log says why: {closed[:1]}")

        # Quitting while the flood goes on.
        began = time.monotonic()
        agent.proc.send_signal(signal.SIGTERM)
        try:
            status = agent.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            status = "hung"
        took = time.monotonic() - began
        check(status == 0 and took < 3, f"SIGTERM ends the agent within 3 s (status {status}, {took:.2f} s)")
        flood.stop()
    finally:
        try:
            os.killpg(sleepers.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


run(main, "panelwick-flood-e2e-")
