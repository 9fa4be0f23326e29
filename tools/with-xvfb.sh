#!/usr/bin/env bash
# Runs a command inside a private Xvfb display with the openbox window
# manager, and stops both afterwards, whatever the command's outcome.
set -uo pipefail
# Xvfb picks a free display number itself and writes it to a file, so that
# two runs at once never share one.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$number_file" ] && break
  sleep 0.05
done
display=":$(tr -d '[:space:]' <"$number_file")"
rm -f "$number_file"
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; kill "$xvfb_pid" 2>/dev/null; exit 1; }
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
DISPLAY=$display "$@"
