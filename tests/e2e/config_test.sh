#!/usr/bin/env bash
# The binary reads its configuration: the shipped default loads, faults are reported.
# Usage: config_test.sh <panelwick binary> <source dir>
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
mkdir -p "$HOME"

failures=0
# expect <exit status> <output> <run in folder> <args...>
expect() {
    local want_status=$1 want_out=$2 dir=$3
    shift 3
    local out status
    out=$(cd "$dir" && "$bin" "$@" 2>&1)
    status=$?
    if [[ $status -ne $want_status || $out != "$want_out" ]]; then
        echo "FAIL: panelwick $*"
        echo "  want ($want_status): $want_out"
        echo "  got  ($status): $out"
        failures=$((failures + 1))
    fi
}

expect 0 "Config loaded" "$src" --config resources/panelwick.yaml --dashboard resources/Dashboard
expect 0 "Config loaded" "$work" --config "$src/resources/panelwick.yaml"

printf 'server:\n  port: 80\n' >"$work/bad.yaml"
expect 1 "Config: server.port and server.local_port must be between 1024 and 65535." \
    "$work" --config "$work/bad.yaml"

printf 'pinned:\n  - id: a\n' >"$work/nolabel.yaml"
expect 1 "Config: 'label' is missing at pinned.[0]." "$work" --config "$work/nolabel.yaml"

printf 'a: [\n' >"$work/syntax.yaml"
expect 1 "Config: The given data was not valid YAML. (at the top level)" \
    "$work" --config "$work/syntax.yaml"

: >"$work/empty.yaml"
expect 1 "Config: Wrong kind of value at the top level: Expected to decode Mapping but found Node instead." \
    "$work" --config "$work/empty.yaml"

# Without a --config value the file is config/panelwick.yaml under the working folder.
expect 1 "Config: $work/config/panelwick.yaml: No such file or directory" "$work"
mkdir -p "$work/config"
printf 'volume: true\n' >"$work/config/panelwick.yaml"
expect 0 "Config loaded" "$work"
expect 0 "Config loaded" "$work" --config
expect 0 "Config loaded" "$work" --dashboard "$work/nowhere"

expect 1 "Config: $work/missing.yaml: No such file or directory" "$work" --config "$work/missing.yaml"
expect 1 "Config: $work: Is a directory" "$work" --config "$work"

if [[ $failures -ne 0 ]]; then
    echo "$failures failed"
    exit 1
fi
echo "config e2e: all passed"
