#!/usr/bin/env bash
# Builds the program and its benchmarks in build/bench and measures a whole
# run against its limit under a private Xvfb (see BENCHMARKS.md).
# Options go to scripts/bench.py, e.g. --runs 3 or --results figures.json.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench"

# What building needs, then what measuring needs on top, installed when missing.
"$root/scripts/install-deps.sh" build
missing=()
for package in libbenchmark-dev xvfb python3; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "bench: installing ${missing[*]}"
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDIAMOND_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"

exec python3 "$root/scripts/bench.py" --build "$build" "$@"
