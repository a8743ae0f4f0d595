#!/usr/bin/env bash
# The load check: runs a built tree's tests again and again while the machine
# is kept busy, and counts the failures of each test. Not part of the test
# command; its figures go into the note that closes a change to the tests.
#   bench/load-check.sh [--runs N] [--load F] BUILD_DIR [CTEST ARGUMENTS...]
#   bench/load-check.sh [--load F] --command COMMAND [ARGUMENTS...]
# e.g. bench/load-check.sh --runs 3 build/ci --label-exclude wine32
#      bench/load-check.sh --command scripts/test.sh
# BUILD_DIR is a configured and built tree (the ci preset's, say). While the
# tests run, F times as many busy workers as the machine has cores (default
# 2) keep it loaded: most spin on the processor, one in four also writes and
# reads a file of its own and flushes it. ctest runs with --parallel equal to
# the cores. The workers and their files go when the script ends, however it
# ends; the files lie under BUILD_DIR/load-check. Prints each run's failures
# and the machine's load, then a table: each test that failed and in how many
# runs. With --command, runs that command once under the same load instead
# (its files under build/load-check of the clone) and ends with its status.
set -euo pipefail
# shellcheck source=scripts/lib/usage.sh
. "$(dirname "$0")/../scripts/lib/usage.sh"
usage='usage: bench/load-check.sh [--runs N] [--load F] BUILD_DIR [CTEST ARGUMENTS...]
       bench/load-check.sh [--load F] --command COMMAND [ARGUMENTS...]
Runs the tests of a built tree N times (3 by default), or COMMAND once, while
F times as many busy workers as the machine has cores (2 by default) keep it
loaded, and counts the failures of each test.'
# shellcheck source=scripts/lib/started-again.sh
. "$(dirname "$0")/../scripts/lib/started-again.sh"

runs=3
load=2
command=
# Its own options come first; what follows BUILD_DIR or --command COMMAND is
# passed on as it is.
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage_exit "$1"; runs=$2; shift 2 ;;
    --load) [ $# -ge 2 ] || usage_exit "$1"; load=$2; shift 2 ;;
    --command) command=yes; shift; break ;;
    -*) usage_exit "$1" ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { printf '%s\n' "$usage" >&2; exit 2; }
if [ -n "$command" ]; then
  build="$(cd "$(dirname "$0")/.." && pwd)/build"
  mkdir -p "$build"
else
  build=$(cd "$1" && pwd)
  shift
fi
cores=$(nproc)
workers=$(awk -v c="$cores" -v f="$load" 'BEGIN { print int(c * f + 0.5) }')

work="$build/load-check"
pids=()
tests=
cleanup() {
  # ctest ends the tests it runs when told to end.
  [ -z "$tests" ] || kill "$tests" 2>/dev/null || true
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
rm -rf "$work"
mkdir -p "$work"

spin() { while :; do :; done; }
churn() {
  while :; do
    dd if=/dev/zero of="$work/io.$1" bs=1M count=64 conv=fsync status=none
    cat "$work/io.$1" >/dev/null
  done
}
for ((worker = 0; worker < workers; ++worker)); do
  if ((worker % 4 == 3)); then churn "$worker" & else spin & fi
  pids+=($!)
done
if [ -n "$command" ]; then
  echo "load-check: $workers busy workers on $cores cores, running $*"
  started=$(date +%s)
  status=0
  "$@" &
  tests=$!
  wait "$tests" || status=$?
  tests=
  echo "load-check: status $status after $(($(date +%s) - started)) s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  exit "$status"
fi
echo "load-check: $workers busy workers on $cores cores, $runs runs of ctest in $build $*"

declare -A failed_runs=()
for ((run = 1; run <= runs; ++run)); do
  log="$work/run-$run.log"
  started=$(date +%s)
  # In the background, so that a signal to this script ends it at once.
  ctest --test-dir "$build" --parallel "$cores" "$@" >"$log" 2>&1 &
  tests=$!
  wait "$tests" || true
  tests=
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" || echo "no summary")
  echo "run $run: $summary; $(($(date +%s) - started)) s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  while read -r name state; do
    echo "  failed: $name ($state)"
    failed_runs[$name]=$((${failed_runs[$name]:-0} + 1))
  # "  12 - Name  # GetParam() = ... (Failed)": the name, then the state.
  done < <(sed -n 's/^[[:space:]]*[0-9][0-9]* - \([^ ]*\).* (\([^()]*\))$/\1 \2/p' "$log")
  # What a test did again, for a fault of Wine or a browser alone, it says.
  started_again "$build"
done

echo "failures per test over $runs runs:"
if [ ${#failed_runs[@]} -eq 0 ]; then
  echo "  none"
else
  for name in "${!failed_runs[@]}"; do echo "  ${failed_runs[$name]} $name"; done | sort -rn
fi
