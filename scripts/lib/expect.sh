# shellcheck shell=bash
# Sourced by the scripts that test: `expect WHAT EXPECTED ACTUAL` is one check,
# counted in $passed or $failed; a mismatch shows both sides.
passed=0
failed=0
expect() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    { diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true; } |
      sed -n 's/^</  expected:/p; s/^>/  found:   /p'
  fi
}
