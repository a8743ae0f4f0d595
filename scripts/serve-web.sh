#!/usr/bin/env bash
# Builds the page (preset web) and serves it on 127.0.0.1 only, at the
# address it prints, until Ctrl+C. The page is one file, build/web/page/index.html,
# which also opens straight from disk.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: scripts/serve-web.sh [PORT]
Builds the page and serves it at http://127.0.0.1:PORT/ (8000 by default),
on this machine only, until Ctrl+C.'
port=8000
if [ $# -ge 1 ]; then
  # A port is a number from 1 to 65535; anything else is not taken.
  if ! [[ $1 =~ ^[0-9]{1,5}$ ]] || ((10#$1 < 1 || 10#$1 > 65535)); then usage_exit "$1"; fi
  port=$((10#$1))
  shift
fi
[ $# -eq 0 ] || usage_exit "$1"

scripts/install-deps.sh web
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
echo "The page: http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory build/web/page "$port"
