#!/usr/bin/env bash
# Builds the page (preset web) and times it in each browser engine in turn
# (Chromium, Firefox ESR, WebKitGTK): whole runs in front and in a background
# tab, each against its floor (a worker making only the 294 pauses of 50 ms),
# and the page's weight (see BENCHMARKS.md). Options go to
# bench/page_bench.py, e.g. --runs 5; with --engine NAME (or --engine=NAME)
# only that engine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh browser
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
case " $* " in
  *" --engine "* | *" --engine="*) exec /usr/bin/python3 bench/page_bench.py --page build/web/page "$@" ;;
esac
for engine in chromium firefox webkit; do
  /usr/bin/python3 bench/page_bench.py --page build/web/page --engine "$engine" "$@"
done
