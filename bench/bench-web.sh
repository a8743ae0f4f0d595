#!/usr/bin/env bash
# Builds the page (preset web) and times it in headless Chromium: whole runs
# against the 14.7 s of pauses, load to first block, the cost of a block, the
# page's weight (see BENCHMARKS.md). Options go to bench/page_bench.py, e.g.
# --runs 5.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh browser
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
exec /usr/bin/python3 bench/page_bench.py --page build/web/page "$@"
