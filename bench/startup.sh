#!/usr/bin/env bash
# Start to visible window and idle memory of the program against a bare Qt
# Widgets window, five runs each, interleaved; prints the medians and ratios,
# the start of the program with a 1 MB cookie without blanks, and how long
# the credentials window takes to ask for its first page.
# Needs an X display: `make bench` runs it under tools/with-xvfb.sh.
#   bench/startup.sh <build folder>
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
settle_ms=${SETTLE_MS:-2000}
probe=$build/bench/startup/startup_probe
bare=$build/bench/startup/bare_window

work=$(mktemp -d)
log=$work/server.log
cleanup() {
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The program as a user has it: its folder, with settings whose update
# server is a stand-in on this machine.
/usr/bin/python3 "$here/tools/standin_server.py" --port 0 >"$log" 2>"$work/server.err" &
server=$!
for _ in $(seq 1 100); do grep -q listening "$log" && break; sleep 0.05; done
base="http://127.0.0.1:$(sed -n 's/listening on //p' "$log")"
mkdir -p "$work/program/data"
cp "$build/quellbo" "$work/program/"
for part in quellbo-browser quellbo-bot.so; do [ -e "$build/$part" ] && cp "$build/$part" "$work/program/"; done
iconv -f UTF-8 -t GB18030 >"$work/program/data/setsoft.ini" <<INI
[服务]
更新服务器=$base
网站=$base
INI

# One warm-up run each, so that neither pays for a cold file cache.
"$probe" 0 "$work/program/quellbo" >/dev/null
"$probe" 0 "$bare" >/dev/null
for i in $(seq 1 "$runs"); do
  "$probe" "$settle_ms" "$work/program/quellbo" >>"$work/quellbo.txt"
  "$probe" "$settle_ms" "$bare" >>"$work/bare.txt"
done

median() {  # median of field $2 in file $1
  sed -n "s/.*$2=\([0-9]*\).*/\1/p" "$1" | sort -n |
    awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
}
report() {  # label, results file
  awk -v label="$1" -v ms="$(median "$2" visible_ms)" -v rss="$(median "$2" rss_kb)" -v pss="$(median "$2" pss_kb)" \
    'BEGIN {printf "%-24s %10d %10.1f %10.1f\n", label, ms, rss / 1024, pss / 1024}'
}
ratio() { awk -v a="$(median "$work/quellbo.txt" "$1")" -v b="$(median "$work/bare.txt" "$1")" 'BEGIN {printf "%.2f", a / b}'; }

# The program whose cookie box holds 1 MB without a blank, as a pasted cookie
# can: a box of any content is laid out in time proportional to its length.
cp -r "$work/program" "$work/long-cookie"
{
  cat "$work/program/data/setsoft.ini"
  printf '[编辑框]\n编辑框13=' | iconv -f UTF-8 -t GB18030
  head -c 1048576 /dev/zero | tr '\0' 'k'
  printf '\n'
} >"$work/long-cookie/data/setsoft.ini"
for i in $(seq 1 "$runs"); do
  "$probe" "$settle_ms" "$work/long-cookie/quellbo" >>"$work/long-cookie.txt"
done

# The credentials window, started as the main program starts it; its engine
# keeps its profile in the work folder.
for i in $(seq 1 "$runs"); do
  XDG_DATA_HOME=$work/xdg-data XDG_CACHE_HOME=$work/xdg-cache \
    /usr/bin/python3 "$here/bench/first_page.py" "$work/program/quellbo-browser" "$base" >>"$work/page.txt"
done

printf '%-24s %10s %10s %10s\n' "median of $runs runs" "visible ms" "RSS MB" "PSS MB"
report quellbo "$work/quellbo.txt"
report "bare Qt Widgets window" "$work/bare.txt"
echo "quellbo / bare:"
echo "  start to visible window  $(ratio visible_ms)x  (goal: at most 1.3x)"
echo "  idle resident memory     $(ratio rss_kb)x  (goal: at most 1.5x)"
echo "  idle proportional memory $(ratio pss_kb)x"
echo "start to visible window with a 1 MB cookie without blanks: $(median "$work/long-cookie.txt" visible_ms) ms (goal: under 1000 ms)"
echo "credentials window, start to first page asked for: $(median "$work/page.txt" first_page_ms) ms (first run $(sed -n 's/first_page_ms=//p;q' "$work/page.txt") ms)"
