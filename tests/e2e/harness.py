"""What every end-to-end script shares: the ok/FAIL lines and their tally, free loopback ports,
waiting for a condition with a deadline, the processes a test starts, private buses, stand-in
desktop entries and apps, the agent with its files and logs, and a dashboard's WebSocket."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.realpath(__file__))
PY = "/usr/bin/python3"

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


def x_session(env):
    """An Xvfb of its own with openbox as its window manager, started with start() and checked:
    its display name (":N")."""
    r, w = os.pipe()
    start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], env,
          pass_fds=[w], stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    # openbox finds its themes in the system's data folders, which the agent must not see.
    wm_env = dict(env, DISPLAY=display)
    wm_env.pop("XDG_DATA_DIRS", None)
    start(["openbox", "--sm-disable"], wm_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def managed():
        return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=wm_env,
                                             capture_output=True, text=True).stdout
    check(wait_for(managed, 10), "openbox runs as the EWMH window manager")
    return display


def user_folders(work):
    """A fresh user's home with an empty applications folder in its data folder, and a private
    runtime folder: (home, data folder, applications, runtime)."""
    home = os.path.join(work, "home")
    data = os.path.join(home, ".local/share")
    applications = os.path.join(data, "applications")
    runtime = os.path.join(work, "run")
    os.makedirs(applications)
    os.makedirs(runtime, mode=0o700)
    return home, data, applications, runtime


def user_env(work, home, data, runtime):
    """The environment of the fresh user of user_folders: its own folders, no system bus, and
    none of this session's display or session bus."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=data,
               XDG_DATA_DIRS=os.path.join(work, "share"), XDG_RUNTIME_DIR=runtime,
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-system-bus"))
    for name in ("XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    return env


def desktop_entry(folder, bundle, name, wm_class=None):
    """A desktop entry for a stand-in app; its path."""
    path = os.path.join(folder, bundle + ".desktop")
    with open(path, "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec=/bin/true\n")
        if wm_class:
            f.write(f"StartupWMClass={wm_class}\n")
    return path


def launch_app(script, entry, env, *argv, **kw):
    """Starts a stand-in app script of this folder as if launched from its desktop entry and
    waits for its "ready" line; the process and the words after "ready"."""
    proc = start([PY, os.path.join(HERE, "standins", script), *argv], dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry),
                 stdout=subprocess.PIPE, text=True, **kw)
    words = proc.stdout.readline().split()
    if not words or words[0] != "ready":
        raise SystemExit("a stand-in app did not start")
    return proc, words[1:]


def key_lines(proc):
    """The lines a stand-in app prints from now on, split into words, filled in as they come."""
    pressed = []
    threading.Thread(target=lambda: pressed.extend(line.split() for line in proc.stdout), daemon=True).start()
    return pressed


# What the window tests turn on: the switcher with windows and Desktops, and the new items.
WINDOW_SETTINGS = "next_meeting: false\nswitcher: {windows: true, desktops: true}\nnew_items: true\n"


def agent_files(work, settings):
    """The agent's configuration (fresh loopback ports, no update or system checks, then
    settings) and a dashboard folder of placeholder files: (config, dashboard, local port)."""
    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    with open(config, "w") as f:
        f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                "updates: false\nsystem: false\n" + settings)
    dashboard = os.path.join(work, "dashboard")
    os.makedirs(dashboard)
    for name in ("index.html", "app.js", "style.css"):
        with open(os.path.join(dashboard, name), "w") as f:
            f.write("test\n")
    return config, dashboard, local_port


class Agent:
    """The agent on its own files, started with start(); its stderr goes to work/stderr."""

    def __init__(self, binary, work, env, settings):
        config, dashboard, self.local_port = agent_files(work, settings)
        self.logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
        self.proc = start([binary, "--config", config, "--dashboard", dashboard], env, cwd=work,
                          stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "stderr"), "w"))

    def lines(self, name):
        """One of its logs ("agent.log", "actions.log") as log_lines reads it."""
        return log_lines(os.path.join(self.logs, name))

    def check_started(self):
        check(wait_for(lambda: any(l.startswith("Paired devices remembered") for l in self.lines("agent.log")), 10),
              "the agent starts")

    def dashboard(self):
        """A dashboard on the loopback port, as the computer's own browser opens it."""
        origin = f"http://127.0.0.1:{self.local_port}"
        return Dashboard(origin.replace("http", "ws") + "/ws", origin)


def file_lines(path):
    """The lines of a file the agent or a stand-in writes; none yet is no line."""
    try:
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return []


def log_lines(path):
    """The lines of an agent log without their time stamps; none yet is no line."""
    return [line[22:] for line in file_lines(path)]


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


def window_list(d, bundle):
    """Asks for one app's window list; its titles and ids in the order given."""
    d.send({"type": "app", "verb": "windows", "bundleID": bundle})
    windows = (d.reply("windows", 5) or {}).get("windows", [])
    return [w.get("title") for w in windows], [w.get("id", "") for w in windows]


def desktops_list(d):
    """Asks for the Desktops list; its windows as sorted (app, title) pairs."""
    d.send({"type": "desktops"})
    return sorted((w.get("app"), w.get("title")) for w in (d.reply("desktops", 5) or {}).get("windows", []))


def check_desktops(d, pairs):
    got = desktops_list(d)
    check(got == pairs, f"the Desktops list carries every window with its app: {got}")


def check_raise(d, window_id, shown, what):
    """Raises a window from the dashboard; shown() reads the desktop back."""
    d.send({"type": "window", "id": window_id})
    check(wait_for(shown, 5), what)


def check_front(d, bundle, name):
    check(d.until_state(lambda s: app(s, bundle).get("frontmost") is True, 5) is not None,
          f"the switcher follows: {name} is frontmost")


def check_hide(d, bundle, name, hidden, what):
    """Hides an app from the dashboard; hidden() reads the desktop back, then the switcher must follow."""
    d.send({"type": "app", "verb": "hide", "bundleID": bundle})
    check(wait_for(hidden, 5), what)
    check(d.until_state(lambda s: app(s, bundle).get("hidden") is True, 5) is not None,
          f"the switcher shows {name} hidden")


def check_activate(d, bundle, name, shown, what):
    """Activates a hidden app from the dashboard; shown() reads the desktop back, then the switcher
    must show it frontmost and no longer hidden."""
    d.send({"type": "app", "verb": "activate", "bundleID": bundle})
    check(wait_for(shown, 5), what)
    check(d.until_state(lambda s: app(s, bundle).get("hidden") is False
                        and app(s, bundle).get("frontmost") is True, 5) is not None,
          f"the switcher shows {name} frontmost again")


def clean_up(stderr, work):
    """Shows the agent's standard error when a check failed, then removes the work folder."""
    stderr.seek(0)
    if failures:
        print("agent's standard error:\n" + stderr.read())
    stderr.close()
    shutil.rmtree(work, ignore_errors=True)


def tally(name):
    """Exits with the failures counted, or says the named test passed."""
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"{name} e2e: all passed")


def run(main, prefix):
    """Runs main(folder) in a fresh folder, stops what it started and exits with the tally; the
    folder is kept when a check failed."""
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        main(folder)
    finally:
        stop_all()
        if not failures:
            shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failed (files kept in {folder})", flush=True)
        sys.exit(1)
    print("all passed", flush=True)
