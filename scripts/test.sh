#!/usr/bin/env bash
# Installs what the tests need, builds the Linux program and both Windows
# targets with warnings as errors, and runs every test: the plain build (with
# valgrind's memcheck), the packages (scripts/test-package.sh), static
# analysis, and the same tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer.
# Each test program starts its own virtual X server (and window manager or
# Wine prefix where it needs one), so nothing else need run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh test
scripts/test-windows.sh

cmake --preset ci -DDIAMOND_WINDOWS_BUILD_DIR="$PWD/build/windows-x64"
cmake --build --preset ci
ctest --preset ci --parallel "$jobs"
scripts/test-package.sh

scripts/lint.sh build/ci build/windows-x64

for sanitizer in asan tsan; do
  cmake --preset "$sanitizer"
  cmake --build --preset "$sanitizer"
  ctest --preset "$sanitizer" --parallel "$jobs"
done
