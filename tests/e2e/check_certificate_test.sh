#!/usr/bin/env bash
# The certificate self-check: one line on standard output, exit status 0, nothing written
# to the home folder, and the flag is found wherever it stands.
# Usage: check_certificate_test.sh <panelwick binary> <source dir>
set -uo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
mkdir -p "$HOME"

failures=0
pattern='^certificate check: valid for [a-z0-9.-]+\.local: true; refused for another name: true; pin [0-9a-f]{64}$'
for args in "--check-certificate" "--config /nonexistent.yaml --check-certificate" "--check-certificate ignored-value"; do
    # shellcheck disable=SC2086
    out=$(cd "$work" && "$bin" $args 2>"$work/stderr")
    status=$?
    lines=$(printf '%s\n' "$out" | wc -l)
    if [[ $status -ne 0 || $lines -ne 1 ]] || ! [[ $out =~ $pattern ]]; then
        echo "FAIL: panelwick $args"
        echo "  got ($status): $out"
        failures=$((failures + 1))
    fi
    if [[ -s "$work/stderr" ]]; then
        echo "FAIL: panelwick $args wrote to standard error: $(cat "$work/stderr")"
        failures=$((failures + 1))
    fi
done
if [[ -n $(ls -A "$HOME") ]]; then
    echo "FAIL: the self-check left files in the home folder:"
    find "$HOME"
    failures=$((failures + 1))
fi

[[ $failures -eq 0 ]] && echo "all certificate self-check cases passed"
exit $((failures > 0))
