#!/usr/bin/env bash
# The dashboard in Debian's Chromium, driven by Playwright. Screenshots go to the build folder.
# Usage: webapp_test.sh <panelwick binary> <source dir>
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
dir=$src/tests/e2e/webapp
shots=$(dirname "$bin")/e2e-webapp

command -v chromium >/dev/null || { echo "chromium is missing: run scripts/install-deps"; exit 1; }
command -v npm >/dev/null || { echo "npm is missing: run scripts/install-deps"; exit 1; }

# npm ci replaces node_modules: build trees sharing this source folder take turns, and an
# install that matches the lock file is kept.
cd "$dir"
(
    flock 9
    if ! cmp -s package-lock.json node_modules/.installed-lock 2>/dev/null; then
        npm ci --no-audit --no-fund --loglevel=error
        cp package-lock.json node_modules/.installed-lock
    fi
) 9>"$dir/.npm-ci.lock"

mkdir -p "$shots"
export PANELWICK_SCREENSHOTS=$shots PANELWICK_BINARY=$bin PANELWICK_SOURCE=$src
# First against a stand-in agent whose state the test sets, then against the real one.
node --test --test-concurrency=1 --test-reporter=spec dashboard.test.js layout.test.js agent.test.js windows.test.js
echo "screenshots in $shots"
