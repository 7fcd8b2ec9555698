#!/usr/bin/python3
"""Call following through the real agent: the key-light namespaces (real avahi-daemons, stand-in
lights on the trusted network), a private session bus with a stand-in music player, and the
stand-in meeting app on 127.0.0.1:8124 of the agent's own namespace. A call starting pauses the
playing music and switches on the lights that are off; its end resumes the music and switches
off those lights again, except one the user switched off and on again during the call; a light
that was on before the call is never touched. The meeting app quitting ends a second call.

Usage: call_following_test.py <panelwick binary> <source dir>"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.join(SRC, "tests/e2e"))
from harness import check, failures, free_ports, log_lines  # noqa: E402
import media_rig  # noqa: E402
from dashboard_client import Dashboard  # noqa: E402
from lights_rig import LightsNet, Unavailable, enter, wait_for  # noqa: E402
from meeting_rig import MeetingApp  # noqa: E402

PORTS = {"Desk": 9133, "Lamp": 9134, "Shelf": 9135}
direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def main():
    if os.geteuid() != 0 or not shutil.which("avahi-daemon"):
        print("skip: needs root and avahi-daemon to make network namespaces")
        return 0
    work = tempfile.mkdtemp(prefix="panelwick-callfollow-e2e-")
    try:
        rig = LightsNet(work)
    except Unavailable as e:
        print("skip: network namespaces cannot be made here: " + str(e))
        return 0
    started = []
    try:
        rig.connect()
        # From here on this process and what it starts talk from the agent's side.
        enter(rig.ns_b)
        check(rig.avahi("a") and rig.avahi("b"), "both sides have a running avahi-daemon")
        for name, port in PORTS.items():
            check(rig.light(name, port), f"the stand-in light {name} listens")

        def light_url(name):
            return f"http://{rig.net}.1:{PORTS[name]}/elgato/lights"

        def light_on(name):
            with direct.open(light_url(name), timeout=5) as answer:
                return json.load(answer)["lights"][0]["on"] == 1

        def user_switches(name, on):
            body = json.dumps({"numberOfLights": 1, "lights": [{"on": int(on)}]}).encode()
            request = urllib.request.Request(light_url(name), data=body, method="PUT",
                                             headers={"Content-Type": "application/json"})
            with direct.open(request, timeout=5) as answer:
                answer.read()

        def puts(name):
            return [json.loads(json.loads(l)["body"])["lights"][0].get("on")
                    for l in open(os.path.join(work, f"puts-{name}")).read().splitlines()] \
                if os.path.exists(os.path.join(work, f"puts-{name}")) else []

        home = os.path.join(work, "home")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_DATA_DIRS=os.path.join(work, "share"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), DBUS_SYSTEM_BUS_ADDRESS=rig.bus_b)
        for key in ("XDG_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "HTTP_PROXY", "all_proxy",
                    "ALL_PROXY"):
            env.pop(key, None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        support = os.path.join(env["XDG_CONFIG_HOME"], "QVX-Panelwick")
        os.makedirs(support, mode=0o700)
        rig.trust(support)
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        entry = os.path.join(apps, "teams.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Microsoft Teams\nExec=true\n")
        logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")

        bus = media_rig.SessionBus(os.path.join(work, "bus"))
        started.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        player = media_rig.StandIn(bus.address, "spotify", "Spotify", "spotify", work)
        started.append(player)
        player.tell(track={"xesam:title": "Hold Music", "xesam:artist": ["The Waiters"], "mpris:length": 180_000_000},
                    status="Playing")

        # A light the user had on before the call.
        user_switches("Lamp", True)

        # The meeting app listens on the loopback of the agent's namespace.
        app = MeetingApp(dict(env, GIO_LAUNCHED_DESKTOP_FILE=entry), prefix=["ip", "netns", "exec", rig.ns_b])
        started.append(app)

        local_port, device_port = free_ports(2)
        config = os.path.join(work, "panelwick.yaml")
        with open(config, "w") as f:
            f.write(f"server: {{port: {device_port}, local_port: {local_port}}}\n"
                    "updates: false\nsystem: false\nnext_meeting: false\n"
                    "media: {player: spotify, any_player: true, pause_for_calls: true}\n"
                    "meeting: {}\nlights: {with_meetings: true}\n")
        dashboard = os.path.join(work, "dashboard")
        os.makedirs(dashboard)
        for name in ("index.html", "app.js", "style.css"):
            open(os.path.join(dashboard, name), "w").close()
        stderr = open(os.path.join(work, "agent.stderr"), "w")
        rig.agent([BIN, "--config", config, "--dashboard", dashboard],
                  env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)

        check(app.next("connected ", 15) is not None, "the agent connects to the meeting app")
        agent_log = os.path.join(logs, "agent.log")
        found = wait_for(lambda: any(l.endswith("Lights: 3 found") for l in log_lines(agent_log)), 20, 0.1)
        check(found, "the agent finds the three lights on the trusted network")

        dash = None
        origin = f"http://127.0.0.1:{local_port}"
        for _ in range(100):
            try:
                dash = Dashboard(origin)
                break
            except OSError:
                wait_for(lambda: False, 0.05)
        check(dash is not None, "a dashboard connects")

        def lights(state):
            return {l["name"]: l["on"] for l in state.get("lights", [])}

        def media(state):
            return state.get("media") or {}

        def meeting(state):
            return state.get("meeting") or {}

        ready = dash.until(lambda s: media(s).get("playing") is True and
                           lights(s) == {"Desk": False, "Lamp": True, "Shelf": False}, 10)
        check(ready is not None, f"before the call the music plays, Desk and Shelf are off and Lamp on "
                                 f"({dash.state and (media(dash.state), lights(dash.state))})")

        actions = os.path.join(logs, "actions.log")

        def followed():
            return [l for l in log_lines(actions) if l.startswith("this computer  ")]

        # The call starts.
        app.tell('update {"meetingState":{"isInMeeting":true,"isMuted":false,"isVideoOn":true}}')
        check(wait_for(lambda: player.calls() == ["PlayPause"], 5), f"the call pauses the player ({player.calls()})")
        check(dash.until(lambda s: media(s).get("playing") is False, 5) is not None, "the card shows it paused")
        check(wait_for(lambda: light_on("Desk") and light_on("Shelf"), 5), "the lights that were off come on")
        started_lines = ["this computer  music paused (call started)  ok",
                         "this computer  light Desk on (call started)  ok",
                         "this computer  light Shelf on (call started)  ok"]
        got = wait_for(lambda: followed() if len(followed()) >= 3 else None, 5)
        check(got == started_lines, f"the action log says so ({got})")

        # The user switches Shelf off and on again, with a meeting change in between.
        user_switches("Shelf", False)
        check(dash.until(lambda s: lights(s).get("Shelf") is False, 8) is not None,
              "the agent sees Shelf switched off by the user")
        app.tell('update {"meetingState":{"isInMeeting":true,"isMuted":true,"isVideoOn":true}}')
        check(dash.until(lambda s: meeting(s).get("muted") is True, 5) is not None, "a meeting change during the call")
        user_switches("Shelf", True)
        check(dash.until(lambda s: lights(s).get("Shelf") is True, 8) is not None,
              "the agent sees Shelf switched on by the user")

        # A message over 8192 bytes is skipped and the link stays.
        app.tell('big {"meetingState":{"isInMeeting":false}}')
        app.tell('update {"meetingState":{"isInMeeting":true,"isMuted":false,"isVideoOn":true}}')
        check(dash.until(lambda s: meeting(s).get("muted") is False, 5) is not None and
              app.next("connected ", 1) is None, "an oversized message is skipped and the link stays")
        # The link drops and comes back: the same call, nothing switched or paused again.
        app.tell("drop")
        check(app.next("connected ", 10) is not None, "the agent links again after the link dropped")
        app.tell('update {"meetingState":{"isInMeeting":true,"isMuted":true,"isVideoOn":true}}')
        check(dash.until(lambda s: meeting(s).get("muted") is True, 5) is not None, "the state comes over the new link")
        wait_for(lambda: False, 1)
        check(player.calls() == ["PlayPause"] and puts("Desk") == [1] and followed() == started_lines,
              f"a link back within seconds is the same call ({player.calls()}, Desk {puts('Desk')}, {followed()[3:]})")

        # The call ends.
        app.tell('update {"meetingState":{"isInMeeting":false,"isMuted":false,"isVideoOn":false}}')
        check(wait_for(lambda: player.calls() == ["PlayPause", "PlayPause"], 5),
              f"the call's end resumes the player ({player.calls()})")
        check(dash.until(lambda s: media(s).get("playing") is True, 5) is not None, "the card shows it playing")
        check(wait_for(lambda: not light_on("Desk"), 5), "the light switched on for the call goes off")
        got = wait_for(lambda: followed() if len(followed()) >= 5 else None, 5)
        check(got == started_lines + ["this computer  music resumed (call ended)  ok",
                                      "this computer  light Desk off (call ended)  ok"],
              f"the action log says so ({got})")
        check(light_on("Shelf") and puts("Shelf") == [1, 0, 1],
              f"Shelf, switched off and on by the user, stays on ({puts('Shelf')})")
        check(light_on("Lamp") and puts("Lamp") == [1], f"Lamp, on before the call, is never touched ({puts('Lamp')})")
        check(puts("Desk") == [1, 0], f"Desk got exactly on and off ({puts('Desk')})")

        # A second call, ended by the meeting app quitting.
        app.tell('update {"meetingState":{"isInMeeting":true,"isMuted":false,"isVideoOn":true}}')
        check(wait_for(lambda: len(player.calls()) == 3 and light_on("Desk"), 5),
              f"a second call pauses the music again and switches Desk on ({player.calls()})")
        check(dash.until(lambda s: media(s).get("playing") is False and lights(s).get("Desk") is True, 5) is not None,
              "the dashboard shows both")
        app.close()
        quit_at = time.monotonic()
        check(wait_for(lambda: len(player.calls()) == 4 and not light_on("Desk"), 15),
              f"the meeting app quitting ends the call: music resumed, Desk off ({player.calls()}, "
              f"{time.monotonic() - quit_at:.1f} s)")
        got = wait_for(lambda: followed()[5:] if len(followed()) >= 9 else None, 5)
        check(got == ["this computer  music paused (call started)  ok", "this computer  light Desk on (call started)  ok",
                      "this computer  music resumed (call ended)  ok", "this computer  light Desk off (call ended)  ok"],
              f"the action log says so ({got})")
        check(puts("Shelf") == [1, 0, 1] and puts("Lamp") == [1], "the lights that were on stay untouched")
        dash.ws.close()
    finally:
        agent = next((p for n, p in rig.processes if n == "agent"), None)
        if agent is not None and agent.poll() is None:
            agent.terminate()
            try:
                status = agent.wait(10)
            except subprocess.TimeoutExpired:
                agent.kill()
                status = "hung"
            check(status == 0, f"SIGTERM ends the agent cleanly (status {status})")
        for service in reversed(started):
            service.close()
        rig.close()
        if failures:
            try:
                print("agent's standard error:\n" + open(os.path.join(work, "agent.stderr")).read()[-4000:])
            except OSError:
                pass
            print("kept for a look: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + ", ".join(failures) if failures else "all call-following checks passed")
    return 1 if failures else 0


sys.exit(main())
