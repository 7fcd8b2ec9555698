#!/usr/bin/env bash
# --help and --version answer on standard output and exit at once, wherever they stand, start
# nothing and write nothing to the home folder.
# Usage: command_line_test.sh <panelwick binary> <source dir>
set -uo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$HOME"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for args in "--help" "-h" "--config /nonexistent.yaml --help"; do
    # shellcheck disable=SC2086
    out=$(cd "$work" && timeout 5 "$bin" $args 2>"$work/stderr")
    status=$?
    [[ $status -eq 0 && $out == "Usage: panelwick "* && $out == *"--version"* ]] || fail "panelwick $args ($status): $out"
    [[ -s "$work/stderr" ]] && fail "panelwick $args wrote to standard error: $(cat "$work/stderr")"
done
for args in "--version" "--version --config /nonexistent.yaml"; do
    # shellcheck disable=SC2086
    out=$(cd "$work" && timeout 5 "$bin" $args 2>"$work/stderr")
    status=$?
    # A plain executable has no version of its own; an installed copy tells its package's.
    [[ $status -eq 0 && $out == "Quillaby dev" ]] || fail "panelwick $args ($status): $out"
done
[[ -n $(ls -A "$HOME") ]] && fail "the answers left files in the home folder: $(find "$HOME")"

[[ $failures -eq 0 ]] && echo "all command line cases passed"
exit $((failures > 0))
