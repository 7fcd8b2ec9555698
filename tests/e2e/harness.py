"""What every end-to-end script shares: the ok/FAIL lines and their tally, free loopback ports,
waiting for a condition with a deadline, the processes a test starts, private buses, stand-in
desktop entries, the agent's logs and a dashboard's WebSocket."""

import json
import os
import signal
import socket
import subprocess
import time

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


started = []


def start(argv, env, **kw):
    """Starts a process the test stops at its end (stop_all), newest first."""
    proc = subprocess.Popen(argv, env=env, **kw)
    started.append(proc)
    return proc


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def stop_all():
    for proc in reversed(started):
        stop(proc)


def private_bus(work, kind, env):
    """A dbus-daemon of the given kind ("session" or "system") that starts no service by
    itself and lets every client own any name; started with start(). Its address."""
    config = os.path.join(work, kind + "-bus.conf")
    with open(config, "w") as f:
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                f'<busconfig><type>{kind}</type><listen>unix:path={work}/{kind}-bus</listen><auth>EXTERNAL</auth>'
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                '<allow own="*"/></policy></busconfig>\n')
    bus = start(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"], env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return bus.stdout.readline().strip()


def desktop_entry(folder, bundle, name, wm_class=None):
    """A desktop entry for a stand-in app; its path."""
    path = os.path.join(folder, bundle + ".desktop")
    with open(path, "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=/bin/true\n")
        if wm_class:
            f.write(f"StartupWMClass={wm_class}\n")
    return path


def log_lines(path):
    """The lines of an agent log without their time stamps; none yet is no line."""
    try:
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n")[22:] for line in f]
    except FileNotFoundError:
        return []


class Dashboard:
    """A dashboard's WebSocket: the latest state, and the other messages in order."""

    def __init__(self, url, origin):
        import websocket
        self.websocket = websocket
        self.ws = websocket.create_connection(url, origin=origin, timeout=5)
        self.state = None
        self.others = []

    def send(self, message):
        self.ws.send(json.dumps(message))

    def next(self, timeout):
        self.ws.settimeout(timeout)
        try:
            message = json.loads(self.ws.recv())
        except self.websocket.WebSocketTimeoutException:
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
    """The switcher's entry of one app in a state message, or an empty one."""
    for entry in (state or {}).get("apps", []):
        if entry.get("bundleID") == bundle:
            return entry
    return {}
