#!/usr/bin/env bash
# Builds the program and plays the animation on your display.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage='usage: scripts/run.sh
Builds the program (installing what building needs, with sudo when not root)
and plays the animation on your display; with no DISPLAY, writes it to
diamond.gif in the clone instead.'
[ $# -eq 0 ] || usage_exit "$1"

scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target diamond diamond-preview

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display here, so the animation goes to $PWD/diamond.gif instead"
  exec build/default/diamond-preview diamond.gif
fi
exec build/default/diamond
