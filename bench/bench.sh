#!/usr/bin/env bash
# Builds the program and its benchmarks in build/bench and measures a whole
# run against its limit under a private Xvfb (see BENCHMARKS.md).
# Its options go on to bench/bench.py.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"
# shellcheck source=scripts/lib/usage.sh
. "$root/scripts/lib/usage.sh"
usage='usage: bench/bench.sh [--runs N] [--results FILE] [--scales]
Builds the program and its benchmarks in build/bench and times whole runs
(N of each, 5 by default) against their limit on a private Xvfb; --results
also writes every figure to FILE as JSON; --scales times the program at
scales 1, 2 and 3 instead, each on a desktop of its own.'
# Checked here, before the build; bench.py reads them.
arguments=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --runs | --results) [ $# -ge 2 ] || usage_exit "$1"; shift 2 ;;
    --runs=* | --results=* | --scales) shift ;;
    *) usage_exit "$1" ;;
  esac
done

"$root/scripts/install-deps.sh" bench

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDIAMOND_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"

exec python3 "$root/bench/bench.py" --build "$build" "${arguments[@]}"
