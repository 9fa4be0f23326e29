#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while:
#   tools/run-fuzz.sh <fuzz build dir> <seconds per target> [targets at once]
# Each starts from its seeds in fuzz/corpus/<target>/ (kept as they are) and
# its words in fuzz/<target>.dict, where there are such. A crash, a leak, a
# hang or a broken check fails the run; the input that did it is kept in
# <build>/fuzz-findings/ and the end of the target's output is shown.
set -uo pipefail
build=${1:?usage: run-fuzz.sh <fuzz build dir> <seconds> [targets at once]}
seconds=${2:?usage: run-fuzz.sh <fuzz build dir> <seconds> [targets at once]}
parallel=${3:-1}
source=$(cd "$(dirname "$0")/.." && pwd)
findings="$build/fuzz-findings"
rm -rf "$findings"
mkdir -p "$findings"

targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

# run <target>: one target, its log in the findings folder; says how it went.
run() {
  local target=$1 name log corpus
  name=$(basename "$target")
  log="$findings/$name.log"
  # New inputs go to a scratch corpus, so the seeds stay as checked in.
  corpus=$(mktemp -d)
  local args=(-max_total_time="$seconds" -timeout=25 -artifact_prefix="$findings/$name-" -print_final_stats=1)
  [ -f "$source/fuzz/$name.dict" ] && args+=(-dict="$source/fuzz/$name.dict")
  local seeds=()
  [ -d "$source/fuzz/corpus/$name" ] && seeds+=("$source/fuzz/corpus/$name")
  "$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
  local status=$?
  rm -rf "$corpus"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $status -eq 0 ]; then
    echo "$name: ${runs:-?} runs in ${seconds} s, nothing found"
    return 0
  fi
  echo "$name: FAILED (exit $status); from $log:"
  # The report without the fuzzer's progress lines.
  grep -avE '^(#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)|[[:space:]]+NEW_FUNC)' "$log" | tail -n 80
  return 1
}

status=0
if [ "$parallel" -le 1 ]; then
  for target in "${targets[@]}"; do
    run "$target" || status=1
  done
else
  # The targets in groups of $parallel, each group's results printed whole.
  for ((i = 0; i < ${#targets[@]}; i += parallel)); do
    pids=()
    for target in "${targets[@]:i:parallel}"; do
      run "$target" >"$findings/$(basename "$target").result" 2>&1 &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for target in "${targets[@]:i:parallel}"; do cat "$findings/$(basename "$target").result"; done
  done
fi
[ $status -eq 0 ] && echo "fuzz: ${#targets[@]} targets, nothing found" || echo "fuzz: a target failed" >&2
exit $status
