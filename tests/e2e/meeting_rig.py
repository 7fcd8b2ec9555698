"""The stand-in meeting app (teams_standin.py) as the tests drive it, stopped by its saved pid."""

import os
import queue
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.realpath(__file__))


class MeetingApp:
    def __init__(self, env, prefix=()):
        """Starts the stand-in with `env`, inside `prefix` (such as ip netns exec <namespace>)."""
        script = os.path.join(HERE, "standins", "teams_standin.py")
        # The app's process names itself as launched from its desktop entry, as GIO does.
        self.proc = subprocess.Popen([*prefix, "/bin/sh", "-c",
                                      'export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec /usr/bin/python3 "$0"',
                                      script], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self.next("ready", 5) is None:
            raise SystemExit("the stand-in did not start (is 127.0.0.1:8124 free?)")

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(line.rstrip("\n"))

    def next(self, prefix, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.events.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line.startswith(prefix):
                return line
        return None

    def tell(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def close(self):
        try:
            self.tell("quit")
            self.proc.wait(timeout=5)
        except (BrokenPipeError, subprocess.TimeoutExpired, ValueError):
            self.proc.kill()
            self.proc.wait()


if __name__ == "__main__":
    raise SystemExit("a helper module, not a test")
