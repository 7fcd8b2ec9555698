#!/usr/bin/python3
"""The real agent with a private session bus, stand-in MPRIS players and a real PulseAudio
server with a null sink. Checks the music card with its artwork and /art, play/pause, next and
previous reaching the player, a player's changes reaching the dashboard at once from its signals
(and within the 2 s poll from a player that sends none), commands reaching a player whose
desktop entry has no dot, the music app taking over when it plays, and the volume following the
sink both ways, at once, with a sink turned past 100 % shown as 100.

Usage: media_test.py <panelwick binary> <source dir>"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

BIN, SRC = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
sys.path.insert(0, os.path.join(SRC, "tests/e2e"))
from harness import check, clean_up, free_ports, log_lines, stop_cleanly, tally  # noqa: E402
import media_rig  # noqa: E402
from media_rig import wait_for  # noqa: E402
from dashboard_client import Dashboard  # noqa: E402

def media(state):
    return state.get("media") or {}


def timed(dash, predicate, timeout):
    """The state that satisfies `predicate` and the seconds it took to come; (None, seconds)."""
    start = time.monotonic()
    state = dash.until(predicate, timeout)
    return state, time.monotonic() - start


def main():
    work = tempfile.mkdtemp(prefix="panelwick-media-e2e-")
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_DATA_DIRS=os.path.join(work, "share"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
               DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={work}/no-system-bus")
    env.pop("XDG_SESSION_ID", None)
    env.pop("DISPLAY", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(home)
    logs = os.path.join(env["XDG_STATE_HOME"], "QVX-Panelwick")
    started = []

    bus = media_rig.SessionBus(os.path.join(work, "bus"))
    started.append(bus)
    pulse = media_rig.PulseAudio(os.path.join(work, "pulse"))
    started.append(pulse)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    env["PULSE_SERVER"] = pulse.server

    cover = os.path.join(work, "cover.png")
    with open(cover, "wb") as f:
        f.write(media_rig.png(1200, 800, (200, 40, 40, 255)))
    player = media_rig.StandIn(bus.address, "standin", "Stand-in Player", "org.example.Standin", work)
    started.append(player)
    player.tell(track={"xesam:title": "Standing In", "xesam:artist": ["The Doubles"], "xesam:album": "Rehearsals",
                       "mpris:length": 200_000_000, "mpris:artUrl": "file://" + cover}, position=12,
                status="Playing")

    local_port, device_port = free_ports(2)
    config = os.path.join(work, "panelwick.yaml")
    base = (f"server: {{port: {device_port}, local_port: {local_port}}}\n"
            "updates: false\nsystem: false\nnext_meeting: false\nvolume: true\n")
    with open(config, "w") as f:
        f.write(base + "media: {player: spotify, any_player: true}\n")
    os.utime(config, (1_000_000, 1_000_000))
    dashboard = os.path.join(work, "dashboard")
    os.makedirs(dashboard)
    for name in ("index.html", "app.js", "style.css"):
        with open(os.path.join(dashboard, name), "w") as f:
            f.write("\n")

    stderr = open(os.path.join(work, "stderr"), "w+")
    agent = subprocess.Popen([BIN, "--config", config, "--dashboard", dashboard], env=env, cwd=work,
                             stdout=subprocess.DEVNULL, stderr=stderr)
    origin = f"http://127.0.0.1:{local_port}"
    actions = os.path.join(logs, "actions.log")
    try:
        check(wait_for(lambda: any(l.startswith("Paired devices remembered: ") for l in log_lines(
            os.path.join(logs, "agent.log"))), 10), "the agent starts")
        dash = Dashboard(origin)

        # What plays, with its artwork.
        state = dash.until(lambda s: media(s).get("title") == "Standing In" and media(s).get("art"), 8)
        check(state is not None, "the music card shows the stand-in's track with artwork")
        card = media(state or {})
        check(card.get("player") == "Stand-in Player" and card.get("icon") == "app:org.example.Standin" and
              card.get("artist") == "The Doubles" and card.get("album") == "Rehearsals" and
              card.get("duration") == 200 and card.get("playing") is True and 12 <= card.get("position", -1) <= 20,
              f"the card carries the player's name, its desktop entry, the fields and the position ({card})")
        check("Music: following whatever is playing on this computer" in log_lines(os.path.join(logs, "agent.log")),
              "the source is noted")
        if card.get("art"):
            with urllib.request.urlopen(f"{origin}/art/{card['art']}", timeout=5) as answer:
                body = answer.read()
                size = media_rig.jpeg_size(body)
                check(answer.status == 200 and answer.headers.get("Content-Type", "").startswith("image/jpeg") and
                      size == (600, 400), f"/art answers a JPEG scaled to 600 px ({size}, {len(body)} bytes)")

        # Artwork through a linked folder is not read, though the file itself is no link.
        covers = os.path.join(work, "covers")
        os.makedirs(covers)
        os.symlink(covers, os.path.join(work, "linked"))
        with open(os.path.join(covers, "other.png"), "wb") as f:
            f.write(media_rig.png(300, 300, (40, 200, 40, 255)))
        player.tell(track={"xesam:title": "Linked Cover", "xesam:artist": ["The Doubles"], "mpris:length": 200_000_000,
                           "mpris:artUrl": "file://" + os.path.join(work, "linked", "other.png")}, status="Playing")
        check(dash.until(lambda s: media(s).get("title") == "Linked Cover", 6) is not None, "the next track shows")
        check(dash.until(lambda s: media(s).get("title") == "Linked Cover" and media(s).get("art"), 3) is None,
              "its artwork behind a linked folder is not read")

        # The commands reach the player.
        dash.send(type="action", id="media.play_pause")
        check(wait_for(lambda: player.calls() == ["PlayPause"], 3), f"play/pause reaches the player ({player.calls()})")
        check(dash.until(lambda s: media(s).get("playing") is False, 4) is not None, "the card shows it paused")
        dash.send(type="action", id="media.next")
        dash.send(type="action", id="media.previous")
        check(wait_for(lambda: player.calls() == ["PlayPause", "Next", "Previous"], 3),
              f"next and previous reach the player ({player.calls()})")
        logged = wait_for(lambda: [l for l in log_lines(actions) if "media." in l][-3:] if len(
            [l for l in log_lines(actions) if "media." in l]) >= 3 else None, 3) or []
        check(logged == ["local  action media.play_pause  ok (media key)", "local  action media.next  ok (media key)",
                         "local  action media.previous  ok (media key)"], f"the action log says so ({logged})")

        # A track change is announced, and reaches the dashboard at once; so does a seek.
        player.tell(track={"xesam:title": "Second Take", "xesam:artist": ["The Doubles"], "mpris:length": 240_000_000},
                    status="Playing")
        state, took = timed(dash, lambda s: media(s).get("title") == "Second Take", 3)
        check(state is not None and took <= 0.3, f"a track change reaches the dashboard within 300 ms ({took:.3f} s)")
        player.tell(seek=100)
        state, took = timed(dash, lambda s: 100 <= media(s).get("position", -1) <= 101, 3)
        check(state is not None and took <= 0.3, f"a seek reaches the dashboard within 300 ms ({took:.3f} s)")

        # A player whose desktop entry has no dot keeps it as its id, and takes the commands itself.
        vlc = media_rig.StandIn(bus.address, "vlc", "VLC media player", "vlc", work)
        started.append(vlc)
        vlc.tell(track={"xesam:title": "Dotless", "mpris:length": 100_000_000}, status="Playing")
        state = dash.until(lambda s: media(s).get("title") == "Dotless", 3)
        card = media(state or {})
        check(state is not None and card.get("player") == "VLC media player" and card.get("icon") == "app:vlc",
              f"the card shows the player that plays, with its own icon ({card})")
        dash.send(type="action", id="media.play_pause")
        check(wait_for(lambda: vlc.calls() == ["PlayPause"], 3), f"play/pause reaches that player ({vlc.calls()})")
        check(player.calls() == ["PlayPause", "Next", "Previous"], "and not the other one")
        logged = wait_for(lambda: [l for l in log_lines(actions) if "media." in l][-1:] if len(
            [l for l in log_lines(actions) if "media." in l]) >= 4 else None, 3) or []
        check(logged == ["local  action media.play_pause  ok (media key)"], f"the action log says so ({logged})")
        vlc.close()
        started.remove(vlc)

        # A player that announces nothing: once it is seen to change without a word, it is asked every 2 s.
        quiet = media_rig.StandIn(bus.address, "quiet", "Quiet Player", "org.example.Quiet", work, silent=True)
        started.append(quiet)
        quiet.tell(track={"xesam:title": "Unannounced", "mpris:length": 100_000_000}, status="Playing")
        check(dash.until(lambda s: media(s).get("title") == "Unannounced", 6) is not None,
              "a player that sends no signal is still read")
        quiet.tell(track={"xesam:title": "Still Unannounced", "mpris:length": 100_000_000})
        state, took = timed(dash, lambda s: media(s).get("title") == "Still Unannounced", 4)
        check(state is not None and took <= 2.5, f"its track change shows within the 2 s poll ({took:.2f} s)")
        # Paused, it gives the record back to the player still playing.
        quiet.tell(status="Paused")
        state, took = timed(dash, lambda s: media(s).get("title") == "Second Take", 4)
        check(state is not None and took <= 2.5, f"its pause shows within the poll too ({took:.2f} s)")

        # The music app starts playing: it becomes the record, and takes the commands.
        spotify = media_rig.StandIn(bus.address, "spotify", "Spotify", "spotify", work)
        started.append(spotify)
        spotify.tell(track={"xesam:title": "On Spotify", "xesam:artist": ["Streamer"], "mpris:length": 180_000_000},
                     status="Playing")
        state = dash.until(lambda s: media(s).get("title") == "On Spotify", 6)
        check(state is not None and media(state).get("player") == "Spotify" and "art" not in media(state),
              f"the music app playing takes over the card ({media(state or {})})")
        dash.send(type="action", id="media.play_pause")
        check(wait_for(lambda: spotify.calls() == ["PlayPause"], 3), f"play/pause now reaches it ({spotify.calls()})")
        check(player.calls() == ["PlayPause", "Next", "Previous"], "and not the other player")

        # Only the music app: the configuration drops any_player.
        spotify.tell(status="Playing")
        with open(config + ".new", "w") as f:
            f.write(base + "media: {player: spotify, any_player: false}\n")
        os.utime(config + ".new", (2_000_000, 2_000_000))
        os.replace(config + ".new", config)
        check(wait_for(lambda: "Music: reading from Spotify" in log_lines(os.path.join(logs, "agent.log")), 6),
              "without any_player the music app is read on its own")
        state = dash.until(lambda s: media(s).get("title") == "On Spotify" and media(s).get("player") == "Spotify", 4)
        check(state is not None, f"the card shows the music app ({media(state or {})})")

        # The volume follows the sink, and the dashboard sets it.
        start = pulse.volume()
        state = dash.until(lambda s: s.get("volume") == start, 5)
        check(state is not None, f"the dashboard shows the sink's volume ({start})")
        changed = time.monotonic()
        pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "40%")
        state = dash.until(lambda s: s.get("volume") == 40, 4)
        took = time.monotonic() - changed
        check(state is not None and took <= 0.3, f"a change made with pactl shows within 300 ms ({took:.3f} s)")
        pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "150%")
        state, took = timed(dash, lambda s: s.get("volume") == 100, 3)
        check(state is not None and took <= 0.3, f"a sink turned up to 150 % shows 100 ({took:.3f} s)")
        pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "60%")
        check(dash.until(lambda s: s.get("volume") == 60, 3) is not None, "and comes down again")
        dash.send(type="volume", level=25)
        check(wait_for(lambda: pulse.volume() == 25, 4), f"the dashboard's level sets the sink ({pulse.volume()})")
        check(dash.until(lambda s: s.get("volume") == 25, 4) is not None, "and the dashboard shows it")

        # A player that stops answering: a tap's read ends within its time limit, the card
        # empties, the agent keeps serving, and the player is read again once it answers.
        os.kill(spotify.proc.pid, signal.SIGSTOP)
        try:
            hung = time.monotonic()
            dash.send(type="action", id="media.next")
            state = dash.until(lambda s: "title" not in media(s), 8)
            check(state is not None, f"a hung player empties the card ({time.monotonic() - hung:.1f} s)")
            asked = time.monotonic()
            with urllib.request.urlopen(origin + "/session", timeout=5) as answer:
                check(answer.status == 200 and time.monotonic() - asked < 1, "the agent answers meanwhile")
        finally:
            os.kill(spotify.proc.pid, signal.SIGCONT)
        check(dash.until(lambda s: media(s).get("title") == "On Spotify", 8) is not None,
              "the player is read again once it answers")
        dash.ws.close()
    finally:
        stop_cleanly(agent)
        for service in reversed(started):
            service.close()
        clean_up(stderr, work)
    tally("media")


main()
