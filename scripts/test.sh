#!/usr/bin/env bash
# Installs what the tests need, builds the Linux program and both Windows
# targets with warnings as errors, and runs every test. Each test program
# starts its own virtual X server (and Wine prefix), so nothing else need run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
scripts/test-windows.sh
cmake --preset ci -DDIAMOND_WINDOWS_BUILD_DIR="$PWD/build/windows-x64"
cmake --build --preset ci
ctest --preset ci --parallel "$(nproc)"
