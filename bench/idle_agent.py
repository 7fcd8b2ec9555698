#!/usr/bin/python3
"""The idle agent with dashboards connected: CPU time used over a stretch of wall time
and the whole process's resident memory (VmRSS, and RssAnon: heap, stacks and private
mappings, whatever other processes map), read from /proc. Runs the real binary in a
temporary home on free ports, with a small test dashboard folder. Every dashboard keeps
reading (heartbeats) on one reader thread.

With --media, the music card and the volume are on: a private session bus with one stand-in
MPRIS player playing (with file artwork) and a PulseAudio server with a null sink, from the
media end-to-end test's rig; child processes of the agent are sampled throughout.

With --desktop the desktop services are on: Xvfb with openbox, a private session bus (no
services on it, so badges are heard there and keep-awake finds no screen saver), and one
stand-in app started from a desktop entry; it also counts the agent's child processes and
the main thread's wake-ups.

With --all, every module is on at once: --media and --desktop together, with the recent
documents, the meeting app's control, the lights and the browser's profiles on too; the
wake-ups are then also given per thread (by its name), with the threads that woke at all.

With --heartbeats-only, the system panel is off too, so the dashboards get nothing but the
heartbeat each second.

With --floor, the floor program (panelwick_idle_floor beside the binary) runs instead of the
agent: it sends the same heartbeat frame each second over plain TCP connections and does
nothing else, so its figures are what the heartbeats alone cost on this machine.

With --ws, the Node.js `ws` peer (bench/server_load/node/idle.js) runs beside the agent in the
same run: it is given the agent's first state text, holds as many dashboards, each sent that
state and then the same heartbeat each second, and its figures follow as "ws" over the same
stretch of time (`RssAnon` is what does not depend on who else maps the same libraries).

With --breakdown, a table follows: where the resident memory is, by the libraries the binary
links (each library counted with the first group whose dependencies hold it), the binary
itself and the anonymous memory, each as resident, shared, private, anonymous and Pss (KiB); then
the anonymous memory (RssAnon) by kind of mapping: the libraries' written pages (relocated data and
the pages their loader wrote, counted as anonymous once copied), their zeroed data, the binary's,
the heap, the threads' malloc arenas, the thread stacks, the main stack and the rest.

Usage: idle_agent.py <panelwick binary> [seconds, default 60] [dashboards, default 1] [--media]
                     [--desktop] [--all] [--heartbeats-only] [--breakdown] [--floor] [--ws]"""

import collections
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import websocket

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
ALL = "--all" in sys.argv[1:]
MEDIA = "--media" in sys.argv[1:] or ALL
DESKTOP = "--desktop" in sys.argv[1:] or ALL
HEARTBEATS_ONLY = "--heartbeats-only" in sys.argv[1:]
BREAKDOWN = "--breakdown" in sys.argv[1:]
FLOOR = "--floor" in sys.argv[1:]
WS = "--ws" in sys.argv[1:]
BIN = os.path.realpath(ARGS[0])
SECONDS = float(ARGS[1]) if len(ARGS) > 1 else 60.0
DASHBOARDS = int(ARGS[2]) if len(ARGS) > 2 else 1
SRC = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
sys.path.insert(0, os.path.join(SRC, "tests", "e2e"))
TICK = os.sysconf("SC_CLK_TCK")


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


class PlainHeartbeats:
    """A connection to the floor program: its frames arrive as raw bytes, 22 to a heartbeat."""
    FRAME = b'\x81\x14{"type":"heartbeat"}'

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.pending = b""

    def recv(self):
        while len(self.pending) < len(self.FRAME):
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.pending += chunk
        frame, self.pending = self.pending[:len(self.FRAME)], self.pending[len(self.FRAME):]
        return frame[2:].decode()

    def close(self):
        self.sock.close()


def ws_peer(work, state, started):
    """The Node.js ws peer, given the agent's state text; its port."""
    node_dir = os.path.join(SRC, "bench/server_load/node")
    if not os.path.isdir(os.path.join(node_dir, "node_modules/ws")):
        subprocess.run(["npm", "ci", "--silent", "--no-audit", "--no-fund"], cwd=node_dir, check=True)
    path = os.path.join(work, "state.json")
    with open(path, "w") as f:
        f.write(state)
    node = subprocess.Popen(["node", os.path.join(node_dir, "idle.js"), path], stdout=subprocess.PIPE, text=True)
    started.append(node)
    return node, int(node.stdout.readline())


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def cpu_ns(pid):
    """Time on a CPU of every thread, from the scheduler's own accounting (nanoseconds)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def memory_kib(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "Threads"):
                out[key] = int(value.split()[0])
    # Most of VmRSS is library pages shared with every other process that maps them; these
    # say what is the agent's own.
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Pss", "Private_Clean", "Private_Dirty", "Anonymous"):
                out[key] = int(value.split()[0])
    return out


LIBRARY_GROUPS = [
    ("C and C++ runtime", ["libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6", "ld-linux-x86-64.so.2"]),
    ("TLS and crypto (libssl, libcrypto)", ["libssl.so.3", "libcrypto.so.3"]),
    ("GLib, GObject, GIO and theirs", ["libgio-2.0.so.0", "libgobject-2.0.so.0", "libglib-2.0.so.0"]),
    ("calendar (libecal, libedataserver, libical-glib, theirs)",
     ["libecal-2.0.so.2", "libical-glib.so.3", "libedataserver-1.2.so.27"]),
]
# Loaded at their first use: what of them is mapped beyond the libraries linked.
LATE_GROUPS = [
    ("HTTP (libcurl and the rest of its own)", ["libcurl.so.4"]),
    ("accessibility (libatspi and the rest of its own)", ["libatspi.so.0"]),
    ("sound (libpulse and its codecs)", ["libpulse.so.0"]),
]


def breakdown(pid, binary):
    """Resident memory by mapping group, from /proc/<pid>/smaps and the libraries' DT_NEEDED."""
    by_file = collections.defaultdict(collections.Counter)
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+$", parts[0]):
                current = parts[5] if len(parts) > 5 else "[anon]"
            elif parts[0][:-1] in ("Rss", "Pss", "Shared_Clean", "Shared_Dirty", "Private_Clean", "Private_Dirty",
                                   "Anonymous"):
                by_file[current][parts[0][:-1]] += int(parts[1])

    def needed(path):
        out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
        return re.findall(r"\[(.+?)\]", "\n".join(l for l in out.splitlines() if "NEEDED" in l))

    def resolve(soname):
        for folder in ("/usr/lib/x86_64-linux-gnu/", "/lib/x86_64-linux-gnu/", "/usr/lib/"):
            if os.path.exists(folder + soname):
                return os.path.realpath(folder + soname)
        return None

    def closure(soname, seen):
        path = resolve(soname)
        if path and path not in seen:
            seen.add(path)
            for n in needed(path):
                closure(n, seen)
        return seen

    direct = needed(binary)
    named = {so for _, sos in LIBRARY_GROUPS + LATE_GROUPS for so in sos}
    groups = LIBRARY_GROUPS + [("the rest it links (X11, Wayland, avahi, systemd, PNG, JPEG, QR, YAML, ...)",
                                [so for so in direct if so not in named])] + LATE_GROUPS
    mapped = {p for p in by_file if p.startswith("/") and ".so" in os.path.basename(p)}
    rows, counted = [], set()
    for name, sonames in groups:
        files = set()
        for so in sonames:
            files |= closure(so, set())
        files = (files & mapped) - counted
        counted |= files
        rows.append((name, len(files), sum((by_file[p] for p in files), collections.Counter())))
    rows.append(("libraries loaded later (modules)", len(mapped - counted),
                 sum((by_file[p] for p in mapped - counted), collections.Counter())))
    rows.append(("the binary", "", by_file[binary]))
    rows.append(("heap, stacks, other anonymous", "",
                 sum((by_file[k] for k in ("[heap]", "[anon]", "[stack]")), collections.Counter())))
    rows.append(("whole process", len(mapped), sum(by_file.values(), collections.Counter())))
    print("| what | libraries | resident | shared | private | anonymous | Pss |")
    print("|---|---|---|---|---|---|---|")
    for name, count, c in rows:
        print(f"| {name} | {count} | {c['Rss']} | {c['Shared_Clean'] + c['Shared_Dirty']} | "
              f"{c['Private_Clean'] + c['Private_Dirty']} | {c['Anonymous']} | {c['Pss']} |")
    kinds = anonymous_by_kind(pid, binary)
    print()
    print("| anonymous memory in | KiB |")
    print("|---|---|")
    for kind, kib in kinds.most_common():
        print(f"| {kind} | {kib} |")
    print(f"| all | {sum(kinds.values())} |")


def anonymous_by_kind(pid, binary):
    """RssAnon by the kind of mapping it is in, from /proc/<pid>/smaps (KiB)."""
    maps = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+$", parts[0]):
                start, end = (int(x, 16) for x in parts[0].split("-"))
                maps.append({"start": start, "end": end, "perm": parts[1], "name": parts[5] if len(parts) > 5 else "",
                             "anon": 0})
            elif parts[0] == "Anonymous:":
                maps[-1]["anon"] = int(parts[1])
    kinds = collections.Counter()
    arena = 64 << 20  # a thread arena's heap starts on a multiple of its largest size
    for before, m in zip([None] + maps, maps):
        name = m["name"]
        if name == binary:
            kind = "the binary's data"
        elif name.startswith("/"):
            kind = "libraries' written pages (relocated data)"
        elif name == "[heap]":
            kind = "heap (the main arena)"
        elif name == "[stack]":
            kind = "main thread's stack"
        elif name:
            kind = "other"
        elif before and before["perm"] == "---p" and before["end"] == m["start"]:
            kind = "thread stacks"
        elif m["start"] % arena == 0:
            kind = "threads' malloc arenas"
        elif before and before["name"].startswith("/") and before["end"] == m["start"]:
            kind = "libraries' zeroed data"
        else:
            kind = "other"
        kinds[kind] += m["anon"]
    return kinds


def wakeups(pid):
    """Voluntary context switches of the main thread: how often it went to sleep and woke."""
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def thread_wakeups(pid):
    """Voluntary context switches of every thread, by thread id, with the thread's name."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        found[task] = (name, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found


def children(pid):
    found = set()
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found.update(f.read().split())
        except (FileNotFoundError, ProcessLookupError):
            pass
    return found


def desktop(work, env, started):
    """Xvfb, openbox, a private session bus and one stand-in app; the agent's environment."""
    r, w = os.pipe()
    started.append(subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                    pass_fds=[w], stderr=subprocess.DEVNULL))
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 16)
    os.close(r)
    env["DISPLAY"] = ":" + number.decode().strip()
    started.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
    for _ in range(200):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
        if "window id" in out.stdout:
            break
        time.sleep(0.05)
    if MEDIA:  # one session bus for the player, the app and the agent
        app_on_bus(env, started)
        return
    config = os.path.join(work, "session.conf")
    with open(config, "w") as f:
        f.write(f'<busconfig><type>session</type><listen>unix:path={work}/bus</listen><auth>EXTERNAL</auth>'
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                '<allow own="*"/></policy></busconfig>\n')
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    started.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    app_on_bus(env, started)


def app_on_bus(env, started):
    """One stand-in app, started from a desktop entry."""
    applications = os.path.join(env["HOME"], ".local/share/applications")
    os.makedirs(applications)
    entry = os.path.join(applications, "org.example.Writer.desktop")
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Writer\nExec=/bin/true\n")
    env["XDG_DATA_HOME"] = os.path.join(env["HOME"], ".local/share")
    app = subprocess.Popen(["/usr/bin/python3", os.path.join(SRC, "tests/e2e/standins/standin_app.py"), "writer", "Writer",
                            "Draft"], env=dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry), stdout=subprocess.PIPE, text=True)
    started.append(app)
    app.stdout.readline()


def main():
    work = tempfile.mkdtemp(prefix="panelwick-idle-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_RUNTIME_DIR=work)
    env.pop("PULSE_SERVER", None)
    services = []
    extra = ""
    if MEDIA:
        import media_rig
        bus = media_rig.SessionBus(os.path.join(work, "bus"))
        services.append(bus)
        pulse = media_rig.PulseAudio(os.path.join(work, "pulse"))
        services.append(pulse)
        env.update(DBUS_SESSION_BUS_ADDRESS=bus.address, PULSE_SERVER=pulse.server)
        cover = os.path.join(work, "cover.png")
        with open(cover, "wb") as f:
            f.write(media_rig.png(1200, 800, (200, 40, 40, 255)))
        player = media_rig.StandIn(bus.address, "standin", "Stand-in Player", "org.example.Standin", work)
        services.append(player)
        player.tell(track={"xesam:title": "Idle", "mpris:length": 600_000_000, "mpris:artUrl": "file://" + cover},
                    status="Playing")
        extra = "media: {player: spotify, any_player: true}\nvolume: true\n"
    if HEARTBEATS_ONLY:
        extra += "system: false\n"
    started = []
    if DESKTOP:
        desktop(work, env, started)
    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    with open(config, "w") as f:
        f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\nupdates: false\n" + extra)
        if DESKTOP:
            f.write("switcher: {windows: true, desktops: true}\nkeep_awake: true\ncapture_buttons: true\n")
        if ALL:
            f.write("recent: {count: 10, days: 30}\nmeeting: {}\nlights: {with_meetings: true}\nbrowser: auto\n")
    dashboard = os.path.join(work, "dashboard")
    os.makedirs(dashboard)
    with open(os.path.join(dashboard, "index.html"), "w") as f:
        f.write("<!doctype html><title>idle</title>\n")

    if FLOOR:
        command = [os.path.join(os.path.dirname(BIN), "panelwick_idle_floor"), str(local_port), str(DASHBOARDS)]
    else:
        command = [BIN, "--config", config, "--dashboard", dashboard]
    agent = subprocess.Popen(command, env=env, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        origin = f"http://127.0.0.1:{local_port}"
        url = f"ws://127.0.0.1:{local_port}/ws"
        connect = (lambda: PlainHeartbeats(local_port)) if FLOOR else (
            lambda: websocket.create_connection(url, origin=origin, timeout=5))
        for _ in range(100):
            try:
                first = connect()
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise SystemExit("the agent did not answer")
        sockets = [first] + [connect() for _ in range(DASHBOARDS - 1)]
        if not FLOOR:
            states = [ws.recv() for ws in sockets]
        peer = None
        by_target = {"agent": sockets}
        if WS and not FLOOR:
            peer, ws_port = ws_peer(work, states[0], started)
            by_target["ws"] = [websocket.create_connection(f"ws://127.0.0.1:{ws_port}/", timeout=5)
                               for _ in range(DASHBOARDS)]
            for ws in by_target["ws"]:
                ws.recv()  # the state
        received = {target: [] for target in by_target}
        closed = {target: [] for target in by_target}
        stopping = []

        def read():
            by_fd = {ws.sock.fileno(): (target, ws) for target, conns in by_target.items() for ws in conns}
            while by_fd and not stopping:
                try:
                    readable, _, _ = select.select(list(by_fd), [], [], 1)
                except OSError:
                    return
                for fd in readable:
                    target, ws = by_fd[fd]
                    try:
                        received[target].append(json.loads(ws.recv()).get("type"))
                    except Exception:
                        closed[target].append(fd)
                        del by_fd[fd]

        threading.Thread(target=read, daemon=True).start()
        time.sleep(2)  # past start-up
        pids = {"agent": agent.pid, **({"ws": peer.pid} if peer else {})}
        beats0 = {target: received[target].count("heartbeat") for target in pids}
        cpu0 = {target: (cpu_seconds(pid), cpu_ns(pid)) for target, pid in pids.items()}
        wall0 = time.monotonic()
        wake0 = wakeups(agent.pid)
        threads0 = thread_wakeups(agent.pid)
        seen = set()
        while time.monotonic() - wall0 < SECONDS:
            seen |= children(agent.pid)
            time.sleep(0.01)
        cpu1 = {target: (cpu_seconds(pid), cpu_ns(pid)) for target, pid in pids.items()}
        wall1 = time.monotonic()
        wake1 = wakeups(agent.pid)
        threads1 = thread_wakeups(agent.pid)
        woke = {}
        for task, (name, count) in threads1.items():
            woke[f"{name}/{task}"] = count - threads0.get(task, (name, 0))[1]
        wall = wall1 - wall0

        def figures(target):
            memory = memory_kib(pids[target])
            ns = cpu1[target][1] - cpu0[target][1]
            return {
                "closed": len(closed[target]),
                "cpu_s": round(cpu1[target][0] - cpu0[target][0], 3),
                "cpu_ms_exact": round(ns / 1e6, 2),
                "cpu_percent": round(100 * ns / 1e9 / wall, 4),
                "heartbeats": received[target].count("heartbeat") - beats0[target],
                "rss_kib": memory["VmRSS"],
                "rss_anon_kib": memory["RssAnon"],
                "peak_rss_kib": memory["VmHWM"],
                "pss_kib": memory["Pss"],
                "private_kib": memory["Private_Clean"] + memory["Private_Dirty"],
                "anonymous_kib": memory["Anonymous"],
                "threads": memory["Threads"],
            }

        out = {"dashboards": DASHBOARDS, "wall_s": round(wall, 2), **figures("agent"),
               "main_thread_wakeups_per_s": round((wake1 - wake0) / wall, 2),
               "all_threads_wakeups_per_s": round(sum(woke.values()) / wall, 2),
               "threads_woken": {k: round(v / wall, 2) for k, v in sorted(woke.items()) if v},
               "child_processes_seen": len(seen)}
        if peer:
            out["ws"] = figures("ws")
            out["rss_anon_per_ws"] = round(out["rss_anon_kib"] / out["ws"]["rss_anon_kib"], 3)
        print(json.dumps(out))
        if BREAKDOWN:
            breakdown(agent.pid, BIN)
        stopping.append(True)
        for conns in by_target.values():
            for ws in conns:
                ws.close()
    finally:
        agent.send_signal(signal.SIGTERM)
        agent.wait(timeout=10)
        for proc in reversed(started):
            proc.terminate()
            proc.wait(timeout=10)
        for service in reversed(services):
            service.close()
        subprocess.run(["rm", "-rf", work])


main()
