#!/usr/bin/env bash
# Builds the Windows targets with warnings as errors: windows-x86, the 32-bit
# program itself, and windows-x64, which the Wine tests of the Linux tree
# run (configure that tree with -DDIAMOND_WINDOWS_BUILD_DIR=build/windows-x64).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage="usage: scripts/test-windows.sh
Builds the Windows targets (presets windows-x86 and windows-x64) with
warnings as errors."
[ $# -eq 0 ] || usage_exit "$1"

for preset in windows-x86 windows-x64; do
    cmake --preset "$preset" -DDIAMOND_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build --preset "$preset"
done
