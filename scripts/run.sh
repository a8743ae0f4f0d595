#!/usr/bin/env bash
# Builds the program and plays the animation on your display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default

exec build/default/diamond
