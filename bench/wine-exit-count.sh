#!/usr/bin/env bash
# Counts how Windows programs of the build end under Wine: runs one RUNS
# times, PARALLEL at a time, in one Wine prefix on a private Xvfb, set up as
# the Wine tests set theirs up, and prints how many runs ended with which exit
# status (a signal as "signal N"), with the time each unexpected end took.
# --i686 runs it under 32-bit Wine (scripts/wine32); EXPECTED is the status a
# sound run ends with (0 by default). --break SECONDS sends each run SIGINT,
# as the console's Ctrl+C, that long after it started; --stderr FILE: a sound
# run writes exactly that on standard error. Keeps each unexpected
# run's standard output and error in build/wine-exit-count/.
#   bench/wine-exit-count.sh [--i686] [--expect STATUS] [--break SECONDS] [--stderr FILE] RUNS PARALLEL PROGRAM.exe [ARGUMENT...]
# For example, the window's description, 1000 times, four at a time:
#   bench/wine-exit-count.sh 1000 4 build/windows-x64/src/platform/win32/graph_probe.exe window
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: bench/wine-exit-count.sh [--i686] [--expect STATUS] [--break SECONDS] [--stderr FILE]
                                  RUNS PARALLEL PROGRAM.exe [ARGUMENT...]
Runs PROGRAM.exe under Wine RUNS times, PARALLEL at a time, and counts how the
runs ended; see the comment at the top of bench/wine-exit-count.sh.'
arch=x86-64
expected=0
break_after=
expected_err=
while [ $# -gt 0 ]; do
  case "$1" in
    --i686) arch=i686; shift ;;
    --expect) [ $# -ge 2 ] || usage_exit "$1"; expected=$2; shift 2 ;;
    --break) [ $# -ge 2 ] || usage_exit "$1"; break_after=$2; shift 2 ;;
    --stderr) [ $# -ge 2 ] || usage_exit "$1"; expected_err=$(realpath "$2"); shift 2 ;;
    -*) usage_exit "$1" ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || { printf '%s\n' "$usage" >&2; exit 2; }
runs=$1 parallel=$2
shift 2

. scripts/lib/wine-session.sh
wine_session_start build/wine-exit-count "$arch"
work=$wine_session

# One run in a folder of its own: "STATUS SECONDS RUN" on standard output.
one_run() {
  local run=$1 folder=$work/runs/$1 start status
  shift
  mkdir -p "$folder"
  start=$(date +%s.%N)
  status=0
  (cd "$folder" && exec "$@" </dev/null >out 2>err) &
  [ -z "$break_after" ] || { sleep "$break_after"; kill -INT $! 2>/dev/null || true; }
  wait $! || status=$?
  [ "$status" -le 128 ] || status="signal $((status - 128))"
  [ -z "$expected_err" ] || cmp -s "$folder/err" "$expected_err" || status="$status, other stderr"
  echo "$status $(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { printf "%.2f", end - start }') $run"
}
export -f one_run
export work break_after expected_err

program=$(realpath "$1")
shift
seq "$runs" | xargs -P "$parallel" -I{} bash -c 'one_run "$@"' _ {} "${wine[@]}" "$program" "$@" >"$work/results"

echo "$(basename "$program") $*: $runs runs, $parallel at a time, ${wine[*]##*/}"
sed -E 's/ [0-9.]+ [0-9]+$//' "$work/results" | sort | uniq -c | sed 's/^ */  /; s/$/ (exit status)/'
awk -v expected="$expected" '$0 !~ "^" expected " [0-9]" {print}' "$work/results" | while read -r line; do
  run=${line##* }
  kept=build/wine-exit-count/$(date +%H%M%S)-run$run
  cp -r "$work/runs/$run" "$kept"
  echo "  unexpected: ${line% *} s; output in $kept"
done
