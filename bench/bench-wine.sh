#!/usr/bin/env bash
# Times whole runs of both Windows builds, alternating, on a private Xvfb in
# one Wine prefix: diamond.exe of windows-x64 under 64-bit Wine and of
# windows-x86 under 32-bit Wine (scripts/wine32). Prints each run, its wall
# time and the CPU time of the program's process, and the medians. With
# --scale N, the same runs follow in a second session whose display is at
# N times 96 DPI on a 3840x2160 screen, where the window is N times larger.
# Build both first (scripts/test-windows.sh, scripts/setup-wine32.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: bench/bench-wine.sh [--scale N] [RUNS]
Times RUNS whole runs (3 by default) of each Windows build under Wine, in
turn, and prints their wall and CPU times and medians; with --scale N (2 to
8), then the same on a 3840x2160 screen at N times 96 DPI. Build both first
(scripts/test-windows.sh, scripts/setup-wine32.sh).'
runs=3
scale=1
while [ $# -ge 1 ]; do
  case $1 in
    --scale)
      [[ ${2:-} =~ ^[2-8]$ ]] || usage_exit "$1 ${2:-}"
      scale=$2
      shift 2
      ;;
    *)
      if ! [[ $1 =~ ^[0-9]{1,6}$ ]] || ((10#$1 == 0)); then usage_exit "$1"; fi
      runs=$((10#$1))
      shift
      ;;
  esac
done
. scripts/lib/wine-session.sh

declare -A times cpu
run() {  # NAME COMMAND...: one whole run; its wall time and its process's CPU time (user + system), in seconds
  local name=$1 measured wall user system TIMEFORMAT='%R %U %S'
  shift
  measured=$({ time "$@" </dev/null >/dev/null 2>&1; } 2>&1) || { echo "$name: exit status $?" >&2; exit 1; }
  read -r wall user system <<<"$measured"
  times[$name]+="$wall "
  cpu[$name]+="$(awk -v user="$user" -v kernel="$system" 'BEGIN { printf "%.2f", user + kernel }') "
  echo "$name: wall $wall s, CPU $user + $system s"
}
median() {  # VALUES: the median of the numbers, space-separated
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# Each scale in a session of its own: the server of 32-bit Wine, which the
# 64-bit runs share, and the display's scale as Windows' display settings
# give it, which Wine reads as each program starts.
scales=(1)
[ "$scale" = 1 ] || scales+=("$scale")
for at in "${scales[@]}"; do
  wine_session_screen=
  [ "$at" = 1 ] || wine_session_screen=3840x2160x24
  wine_session_start build/bench-wine i686
  [ "$at" = 1 ] || "${wine[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d $((96 * at)) /f </dev/null >/dev/null 2>&1
  for ((i = 1; i <= runs; i++)); do
    run "x86-64 at scale $at" "${wine64[@]}" build/windows-x64/src/platform/win32/diamond.exe
    run "i686 at scale $at" "${wine[@]}" build/windows-x86/src/platform/win32/diamond.exe
  done
  wine_session_end
  wine_session=
  xvfb=
done
for at in "${scales[@]}"; do
  for build in x86-64 i686; do
    name="$build at scale $at"
    echo "$name: wall (s) ${times[$name]}; median $(median "${times[$name]}") s;" \
      "CPU (s) ${cpu[$name]}; median $(median "${cpu[$name]}") s"
  done
done
