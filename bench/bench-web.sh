#!/usr/bin/env bash
# Builds the page (preset web) and times it in each browser engine in turn
# (Chromium, Firefox ESR, WebKitGTK): whole runs in front and in a background
# tab, each against its floor (a worker making only the 294 pauses of 50 ms),
# and the page's weight (see BENCHMARKS.md). Its options go on to
# bench/page_bench.py.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: bench/bench-web.sh [--runs N] [--engine chromium|firefox|webkit] [--in-front-only]
Builds the page and times whole runs of it against their floor, N pairs (3
by default) in front and N behind another tab, in each browser engine in
turn, or in the one named; --in-front-only: no runs behind another tab.'
# Checked here, before the build; page_bench.py reads them.
arguments=("$@")
engine=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage_exit "$1"; shift 2 ;;
    --runs=* | --in-front-only) shift ;;
    --engine) [ $# -ge 2 ] || usage_exit "$1"; engine=$2; shift 2 ;;
    --engine=*) engine=${1#--engine=}; shift ;;
    *) usage_exit "$1" ;;
  esac
done
case $engine in
  "" | chromium | firefox | webkit) ;;
  *) usage_exit "$engine" ;;
esac

scripts/install-deps.sh browser
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
[ -z "$engine" ] || exec /usr/bin/python3 bench/page_bench.py --page build/web/page "${arguments[@]}"
for engine in chromium firefox webkit; do
  /usr/bin/python3 bench/page_bench.py --page build/web/page --engine "$engine" "${arguments[@]}"
done
