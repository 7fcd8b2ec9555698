"""What every end-to-end script shares: the ok/FAIL lines and their tally, free loopback ports,
waiting for a condition with a deadline, a dashboard over the agent's WebSocket, and desktop
entries for stand-in apps."""

import json
import os
import signal
import socket
import subprocess
import time

import websocket

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def stop_cleanly(agent):
    """SIGTERM, as the session's end sends it; the agent must exit with status 0."""
    agent.send_signal(signal.SIGTERM)
    try:
        status = agent.wait(timeout=10)
    except subprocess.TimeoutExpired:
        agent.kill()
        status = "hung"
    check(status == 0, f"SIGTERM ends the agent cleanly (status {status})")


class Dashboard:
    def __init__(self, url, origin):
        self.ws = websocket.create_connection(url, origin=origin, timeout=5)
        self.state = None
        self.others = []

    def send(self, message):
        self.ws.send(json.dumps(message))

    def next(self, timeout):
        self.ws.settimeout(timeout)
        try:
            message = json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None
        if message.get("type") == "state":
            self.state = message
        elif message.get("type") != "heartbeat":
            self.others.append(message)
        return message

    def until_state(self, predicate, timeout):
        """The first state (the last one seen included) for which predicate holds."""
        end = time.monotonic() + timeout
        if self.state is not None and predicate(self.state):
            return self.state
        while time.monotonic() < end:
            message = self.next(max(0.05, end - time.monotonic()))
            if message and message.get("type") == "state" and predicate(message):
                return message
        return None

    def reply(self, kind, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for i, message in enumerate(self.others):
                if message.get("type") == kind:
                    return self.others.pop(i)
            self.next(max(0.05, end - time.monotonic()))
        return None


def app(state, bundle):
    for entry in (state or {}).get("apps", []):
        if entry.get("bundleID") == bundle:
            return entry
    return {}


def desktop_entry(folder, bundle, name, wm_class=None):
    path = os.path.join(folder, bundle + ".desktop")
    with open(path, "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=/bin/true\n")
        if wm_class:
            f.write(f"StartupWMClass={wm_class}\n")
    return path
