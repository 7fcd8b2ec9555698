#!/usr/bin/env bash
# The agent in a real terminal (tmux): the status line shows, Enter opens the menu as
# numbered rows, a number chooses, the Settings submenu switches a screen, the About panel
# is printed with outside text cleaned, and "q" quits, leaving the terminal as it was.
# Without a terminal there is no menu, nothing is read and the agent serves as usual.
# Usage: terminal_menu_test.sh <panelwick binary> <source dir>
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
work=$(mktemp -d)
socket=panelwick-menu-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
export XDG_RUNTIME_DIR=$work/run DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/QVX-Panelwick"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

printf 'server: {port: 18943, local_port: 18942}\nupdates: false\nmedia: {player: spotify}\n' >"$work/panelwick.yaml"
# A paired device whose name would retitle the window and clear the screen if written raw.
name=$(printf 'Ph\033]0;owned\007one\033[2J')
python3 - "$XDG_CONFIG_HOME/QVX-Panelwick/devices.json" "$name" <<'EOF'
import json, sys
json.dump([{"id": "00112233aabbccdd", "name": sys.argv[2], "tokenHash": "a" * 64, "paired": 1772355300}],
          open(sys.argv[1], "w"))
EOF

pane() { tmux -L "$socket" capture-pane -p -t menu -S -200; }
# wait_for <text>: until the pane shows it (10 s at most).
wait_for() {
    for _ in $(seq 200); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    return 1
}
keys() { tmux -L "$socket" send-keys -t menu "$@"; }
# The number a menu row is shown with on the pane.
row() { pane | grep -F -- "$1" | tail -1 | sed -E 's/^ *([0-9]+)\).*/\1/'; }

tmux -L "$socket" -f /dev/null new-session -d -s menu -x 160 -y 50 \
    "cd '$work' && '$bin' --config '$work/panelwick.yaml' --dashboard '$src/resources/Dashboard' 2>'$work/stderr'; \
     echo \$? >'$work/status'; stty -a >'$work/stty'; sleep 30"
title=$(tmux -L "$socket" display -p -t menu '#{pane_title}')

wait_for "Quillaby: Running" || fail "no status line: $(pane)"
pane | grep -qF "Press Enter for the Quillaby menu." || fail "no hint: $(pane)"
keys Enter
wait_for "Quit Quillaby  (q)" || fail "Enter did not open the menu: $(pane)"
pane | grep -qE '^  1\) Open dashboard on this computer  \(d\)$' || fail "rows are not numbered: $(pane)"
pane | grep -qF "Revoke Phone, paired " || fail "the device row is not shown cleaned: $(pane)"

keys "$(row "About Quillaby")" Enter
wait_for "Dashboard on this computer: http://127.0.0.1:18942/" || fail "no About panel: $(pane)"
pane | grep -qF "Paired devices: Phone" || fail "the About panel's device is not cleaned: $(pane)"
pane | grep -qF "Version dev" || fail "no version line: $(pane)"
[[ $(tmux -L "$socket" display -p -t menu '#{pane_title}') == "$title" ]] || fail "outside text retitled the window"

keys Enter
wait_for "Settings >" || fail "the menu did not open again"
keys "$(row "Settings >")" Enter
wait_for "[x] Now playing" || fail "no Settings submenu: $(pane)"
keys "$(row "[x] Now playing")" Enter
for _ in $(seq 200); do
    grep -q "Settings: Now playing off" "$work/stderr" && break
    sleep 0.05
done
grep -q "Settings: Now playing off" "$work/stderr" || fail "choosing the switch did not turn it off"
[[ $(cat "$XDG_CONFIG_HOME/QVX-Panelwick/settings.json" 2>/dev/null) == '["musicScreen"]' ]] ||
    fail "the settings file was not written"

# Escape closes the menu; then "q" quits at once.
keys Enter
wait_for "Esc to close" || fail "no prompt"
keys Escape
wait_for "(closed)" || fail "Escape did not close the menu: $(pane)"
keys q
for _ in $(seq 200); do
    [[ -s $work/status ]] && break
    sleep 0.05
done
[[ $(cat "$work/status" 2>/dev/null) == 0 ]] || fail "q did not quit cleanly (status: $(cat "$work/status" 2>/dev/null))"
grep -qE '(^| )icanon( |$)' "$work/stty" && grep -qE '(^| )echo( |$)' "$work/stty" ||
    fail "the terminal was not restored: $(cat "$work/stty" 2>/dev/null)"

# No terminal: nothing shows, nothing is read, the dashboard is served, SIGTERM ends it.
rm -f "$XDG_CONFIG_HOME/QVX-Panelwick/settings.json"
mkfifo "$work/input"
(cd "$work" && exec "$bin" --config "$work/panelwick.yaml" --dashboard "$src/resources/Dashboard" \
    <"$work/input" >"$work/stdout" 2>"$work/stderr2") &
pid=$!
exec 3>"$work/input"
printf '\rq\r' >&3
for _ in $(seq 200); do
    grep -q "^Quillaby " "$work/stderr2" && break
    sleep 0.05
done
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:18942/")
[[ $code == 200 ]] || fail "without a terminal the dashboard was not served ($code)"
kill -0 "$pid" 2>/dev/null || fail "without a terminal the keys were read: the agent quit"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
exec 3>&-
[[ $status == 0 ]] || fail "SIGTERM did not end it cleanly ($status)"
[[ ! -s $work/stdout ]] || fail "something was shown without a terminal: $(cat "$work/stdout")"

[[ $failures == 0 ]] && echo "terminal menu: all passed"
exit $((failures > 0))
