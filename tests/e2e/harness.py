"""What every end-to-end script shares: the ok/FAIL lines and their tally, free loopback ports,
and waiting for a condition with a deadline."""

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
