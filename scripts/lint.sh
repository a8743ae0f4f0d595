#!/usr/bin/env bash
# Static analysis of the program and its platform layers: clang-tidy with the
# checks in .clang-tidy over every source file the Linux build compiles, and
# cppcheck over all of src/. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}

sources=$(git ls-files 'src/*.cpp' | while read -r file; do
  grep -q "\"file\": \"$PWD/$file\"" "$build/compile_commands.json" && echo "$file"
done)
echo "clang-tidy: $(echo "$sources" | wc -l) files"
findings=$(echo "$sources" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' || true)
if grep -q -E '(warning|error):' <<<"$findings"; then
  echo "$findings"
  exit 1
fi

echo "cppcheck: src/"
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --quiet \
  --error-exitcode=1 -I src/platform src
echo "lint: clean"
