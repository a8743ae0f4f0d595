#!/usr/bin/env bash
# Times whole runs of both Windows builds, alternating, on a private Xvfb in
# one Wine prefix: diamond.exe of windows-x64 under 64-bit Wine and of
# windows-x86 under 32-bit Wine (scripts/wine32). Prints each run and the
# medians. Build both first (scripts/test-windows.sh, scripts/setup-wine32.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: bench/bench-wine.sh [RUNS]
Times RUNS whole runs (3 by default) of each Windows build under Wine, in
turn, and prints their medians. Build both first (scripts/test-windows.sh,
scripts/setup-wine32.sh).'
runs=3
if [ $# -ge 1 ]; then
  if ! [[ $1 =~ ^[0-9]{1,6}$ ]] || ((10#$1 == 0)); then usage_exit "$1"; fi
  runs=$((10#$1))
  shift
fi
[ $# -eq 0 ] || usage_exit "$1"
. scripts/lib/wine-session.sh
# The server of 32-bit Wine, which the 64-bit runs share.
wine_session_start build/bench-wine i686

declare -A times
run() {  # NAME COMMAND...: one whole run, its wall time in seconds
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" </dev/null >/dev/null 2>&1 || { echo "$name: exit status $?" >&2; exit 1; }
  end=$(date +%s.%N)
  times[$name]+="$(awk -v start="$start" -v end="$end" 'BEGIN { printf "%.2f", end - start }') "
}
for ((i = 1; i <= runs; i++)); do
  run x86-64 "${wine64[@]}" build/windows-x64/src/platform/win32/diamond.exe
  run i686 "${wine[@]}" build/windows-x86/src/platform/win32/diamond.exe
done
for name in x86-64 i686; do
  median=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$name: runs (s) ${times[$name]}; median $median s"
done
