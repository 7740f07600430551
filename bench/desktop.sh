#!/usr/bin/env bash
# Korvane in its window under Xvfb (root: run it through an isolated namespace, e.g. /work/iso or
# a network namespace, as the page connects to the backend): start to page loaded (first start
# with the restore, then a second start), and idle memory and CPU with the window shown and hidden.
#   bench/desktop.sh [build/Korvane] [seconds per idle measurement, default 30]
set -euo pipefail
exe=$(realpath "${1:-build/Korvane}")
span=${2:-30}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &
pids+=($!)
sleep 1
log() { cat "$work/korvane-home/logs/"*.log; }

start() {
  local before
  before=$(log 2>/dev/null | grep -c 'page loaded' || true)
  HOME=$work "$exe" >/dev/null 2>&1 &
  korvane=$!
  for _ in $(seq 600); do (($(log 2>/dev/null | grep -c 'page loaded' || true) > before)) && break; sleep 0.1; done
}
start
first=$(log | grep -o 'page loaded (ok) [0-9]* ms' | tail -1)
kill -TERM "$korvane"; wait "$korvane" || true
start
second=$(log | grep -o 'page loaded (ok) [0-9]* ms' | tail -1)
echo "first start (restore): $first after start; $(log | grep -o 'console files checked in [0-9]* us[a-z ]*' | head -1)"
echo "second start: $second after start; $(log | grep -o 'console files checked in [0-9]* us[a-z ]*' | tail -1)"

# Korvane and its engine processes: RSS and PSS summed, CPU ticks summed.
tree() { echo "$korvane" $(pgrep -P "$korvane") $(for p in $(pgrep -P "$korvane"); do pgrep -P "$p"; done); }
memory() {
  local rss=0 pss=0
  for p in $(tree); do
    rss=$((rss + $(awk '/^Rss:/ {print $2}' "/proc/$p/smaps_rollup")))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup")))
  done
  echo "RSS $((rss / 1024)) MB, PSS $((pss / 1024)) MB"
}
ticks() { local t=0; for p in $(tree); do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo "$t"; }
idle() {
  sleep 5
  local before after
  before=$(ticks); sleep "$span"; after=$(ticks)
  awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$span" -v m="$(memory)" \
    -v what="$1" 'BEGIN { printf "%s: %s, CPU %.2f %% of one core over %d s\n", what, m, 100 * d / hz / s, s }'
}
idle "window shown"
# Hidden through the tray menu's first item, as the operator hides it.
for id in $(xdotool search --onlyvisible --class '^Korvane$'); do
  width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  ((width <= 64)) && icon=$id
done
xdotool mousemove --window "$icon" 6 6 click 3
sleep 1
xdotool key Down Return
sleep 1
[[ -z $(xdotool search --onlyvisible --name '^Korvane$') ]] || { echo "the window did not hide" >&2; exit 1; }
idle "window hidden"
kill -TERM "$korvane"; wait "$korvane" || true
