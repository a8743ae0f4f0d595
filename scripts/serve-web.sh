#!/usr/bin/env bash
# Builds the page (preset web) and serves it on 127.0.0.1 only, at the
# address it prints, until Ctrl+C. The page is one file, build/web/page/index.html,
# which also opens straight from disk.
# usage: scripts/serve-web.sh [PORT]   (8000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh web
cmake --preset web >/dev/null
cmake --build --preset web >/dev/null
echo "The page: http://127.0.0.1:${1:-8000}/ (Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory build/web/page "${1:-8000}"
