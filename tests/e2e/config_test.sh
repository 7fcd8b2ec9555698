#!/usr/bin/env bash
# The agent reads its configuration at start-up: the shipped default loads, faults stop it
# with "Config: <error>", and it still quits cleanly on SIGTERM.
# Usage: config_test.sh <panelwick binary> <source dir>
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
export XDG_RUNTIME_DIR=$work/run DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
# The first start-up verdict the agent logs: "Config: …", or "loaded" once it got past
# reading the file ("Quillaby …" when it runs, "Server: …" when a port was taken).
verdict() {
    local dir=$1
    shift
    # A fresh, empty file each run: the polling below must never see an earlier run's lines.
    local err
    err=$(mktemp "$work/stderr.XXXXXX")
    (cd "$dir" && exec "$bin" "$@" 2>"$err" >/dev/null) &
    local pid=$! line=""
    for _ in $(seq 200); do
        line=$(grep -m1 -E '^(Config: |Quillaby |Server: )' "$err" 2>/dev/null)
        [[ -n $line ]] && break
        sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    case $line in
        "Quillaby "* | "Server: "*) line=loaded ;;
    esac
    echo "$status $line"
    echo "$err"
}

# expect <verdict> <run in folder> <args...>
expect() {
    local want=$1 dir=$2
    shift 2
    local out got err
    out=$(verdict "$dir" "$@")
    got=$(head -n1 <<<"$out")
    err=$(tail -n1 <<<"$out")
    if [[ $got != "0 $want" ]]; then
        echo "FAIL: panelwick $*"
        echo "  want: 0 $want"
        echo "  got:  $got"
        sed 's/^/  | /' "$err"
        failures=$((failures + 1))
    fi
}

# The shipped default, moved to ports nothing else uses.
sed -e 's/^  port: 8443$/  port: 18743/' -e 's/^  local_port: 8442$/  local_port: 18742/' \
    "$src/resources/panelwick.yaml" >"$work/shipped.yaml"
grep -q '^  local_port: 18742$' "$work/shipped.yaml" || { echo "FAIL: the shipped ports were not found"; exit 1; }
expect loaded "$src" --config "$work/shipped.yaml" --dashboard resources/Dashboard
expect loaded "$work" --config "$work/shipped.yaml"

printf 'server:\n  port: 80\n' >"$work/bad.yaml"
expect "Config: server.port and server.local_port must be between 1024 and 65535." \
    "$work" --config "$work/bad.yaml"

printf 'pinned:\n  - id: a\n' >"$work/nolabel.yaml"
expect "Config: 'label' is missing at pinned.[0]." "$work" --config "$work/nolabel.yaml"

printf 'a: [\n' >"$work/syntax.yaml"
expect "Config: The given data was not valid YAML. (at the top level)" \
    "$work" --config "$work/syntax.yaml"

: >"$work/empty.yaml"
expect "Config: Wrong kind of value at the top level: Expected to decode Mapping but found Node instead." \
    "$work" --config "$work/empty.yaml"

# Without a --config value the file is config/panelwick.yaml under the working folder.
expect "Config: $work/config/panelwick.yaml: No such file or directory" "$work"
mkdir -p "$work/config"
printf 'server: {port: 18643, local_port: 18642}\nvolume: true\n' >"$work/config/panelwick.yaml"
expect loaded "$work"
expect loaded "$work" --config
expect loaded "$work" --dashboard "$work/nowhere"

expect "Config: $work/missing.yaml: No such file or directory" "$work" --config "$work/missing.yaml"
expect "Config: $work: Is a directory" "$work" --config "$work"

if [[ $failures -ne 0 ]]; then
    echo "$failures failed"
    exit 1
fi
echo "config e2e: all passed"
