#!/usr/bin/env bash
# CPU used by an idle backend (headless, no console) over 10 s, as a share of one core.
set -euo pipefail
exe=${1:-build/Korvane}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home KORVANE_HEADLESS=1 "$exe" & pid=$!
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
kill -TERM "$pid"; wait "$pid"
hz=$(getconf CLK_TCK)
awk -v d=$((after - before)) -v hz="$hz" 'BEGIN { printf "idle CPU over 10 s: %.2f %% of one core (%d ticks)\n", 100 * d / hz / 10, d }'
