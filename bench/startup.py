#!/usr/bin/python3
"""Start to serving: the time from exec of the real binary to the first 200 answer on `/`
of its loopback listener, as a whole process, over several runs. One home is used for all
runs and a first run (not counted) makes what a first start makes, so every counted run
starts as on any later day. Each run is stopped with SIGTERM before the next. Beside it,
in the same run, the floor: exec of /bin/true to its exit, what starting any process costs
on this machine at that moment.

With --cold, as many runs again follow with the page cache dropped before each one (sync,
then 3 to /proc/sys/vm/drop_caches; needs root): the binary and the libraries no running
process maps are then read from the disk, as after a reboot or minutes of heavy builds. Their
floor is /bin/true after the same drop.

Usage: startup.py <panelwick binary> [runs, default 10] [--cold]"""

import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = [a for a in sys.argv[1:] if a != "--cold"]
COLD = "--cold" in sys.argv[1:]
BIN = os.path.realpath(ARGS[0])
RUNS = int(ARGS[1]) if len(ARGS) > 1 else 10


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def first_200(port, deadline):
    """Polls GET / until the answer is 200; gives the moment it arrived, or None."""
    request = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.sendall(request)
                if s.recv(16).startswith(b"HTTP/1.1 200"):
                    return time.monotonic()
        except OSError:
            pass
        time.sleep(0.0005)
    return None


def start(env, work, config, dashboard, port):
    began = time.monotonic()
    agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    served = first_200(port, began + 10)
    agent.send_signal(signal.SIGTERM)
    agent.wait(timeout=10)
    if served is None:
        raise SystemExit("the agent did not serve / within 10 s")
    return (served - began) * 1000


def drop_page_cache():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def floor_ms():
    began = time.monotonic()
    subprocess.run(["/bin/true"], stdin=subprocess.DEVNULL)
    return (time.monotonic() - began) * 1000


def main():
    work = tempfile.mkdtemp(prefix="panelwick-start-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_RUNTIME_DIR=work)
    local_port, device_port = free_port(), free_port()
    config = os.path.join(work, "panelwick.yaml")
    with open(config, "w") as f:
        f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\nupdates: false\n")
    dashboard = os.path.join(work, "dashboard")
    os.makedirs(dashboard)
    with open(os.path.join(dashboard, "index.html"), "w") as f:
        f.write("<!doctype html><title>start</title>\n")
    try:
        start(env, work, config, dashboard, local_port)  # the first start, not counted
        result = {"runs": RUNS, **series(lambda: start(env, work, config, dashboard, local_port))}
        if COLD:
            def cold(run):
                drop_page_cache()
                return run()
            cold_runs = series(lambda: cold(lambda: start(env, work, config, dashboard, local_port)),
                               lambda: cold(floor_ms))
            result["cold"] = {"page_cache": "dropped before each run", **cold_runs}
    finally:
        subprocess.run(["rm", "-rf", work])
    with open("/proc/loadavg") as f:
        result["load"] = f.read().split()[:3]
    print(json.dumps(result))


def series(run, floor=floor_ms):
    """RUNS starts, each followed by one floor, as figures."""
    times, floors = [], []
    for _ in range(RUNS):
        times.append(run())
        floors.append(floor())
    return {
        "median_ms": round(statistics.median(times), 1),
        "min_ms": round(min(times), 1),
        "max_ms": round(max(times), 1),
        "all_ms": [round(t, 1) for t in times],
        "floor_median_ms": round(statistics.median(floors), 1),
        "floor_max_ms": round(max(floors), 1),
    }


main()
