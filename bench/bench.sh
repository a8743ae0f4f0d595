#!/usr/bin/env bash
# Builds the program and its benchmarks in build/bench and measures a whole
# run against its limit under a private Xvfb (see BENCHMARKS.md).
# Options go to bench/bench.py, e.g. --runs 3 or --results figures.json.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"

"$root/scripts/install-deps.sh" bench

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDIAMOND_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"

exec python3 "$root/bench/bench.py" --build "$build" "$@"
