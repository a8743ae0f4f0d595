#!/usr/bin/env bash
# Every script people run (scripts/*.sh, scripts/wine32, bench/*.sh) answers
# --help with its usage on standard output and status 0, and an option it
# does not take with its usage on standard error and status 2, before it
# acts. Each runs in a copy of those folders with a PATH that holds the
# shell and a few tools that only read and print: a script that goes on to
# act fails to find its next command, or changes a file of the copy, and the
# test says which.
#   tests/scripts/help_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree" "$scratch/bin" "$scratch/home"
trap 'rm -rf "$scratch"' EXIT
cp -a "$source_dir/scripts" "$source_dir/bench" "$scratch/tree/"
for tool in bash sh env dirname basename cat sed head id; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done
listing() { (cd "$scratch/tree" && find . -printf '%p %s %T@ %m\n' | LC_ALL=C sort); }
before=$(listing)

# check SCRIPT: runs it with --help and with an option it does not take, as
# a user's shell would, with nothing else on PATH; prints a FAIL line for
# each way it failed, with what it said.
check() {
  local script=$1 out=$scratch/$2.out err=$scratch/$2.err status
  status=0
  (cd "$scratch/home" && exec env -i PATH="$scratch/bin" HOME="$scratch/home" LC_ALL=C \
    "$scratch/tree/$script" --help >"$out" 2>"$err") || status=$?
  if [ "$status" -ne 0 ] || [[ $(head -c 6 "$out") != usage: ]] || [ -s "$err" ]; then
    printf 'FAIL: %s --help: expected its usage and status 0\n  status: %s\n' "$script" "$status"
    printf '  standard output: %s\n  standard error: %s\n' "$(head -c 300 "$out")" "$(head -c 600 "$err")"
  fi
  status=0
  (cd "$scratch/home" && exec env -i PATH="$scratch/bin" HOME="$scratch/home" LC_ALL=C \
    "$scratch/tree/$script" --no-such-option >"$out" 2>"$err") || status=$?
  if [ "$status" -ne 2 ] || [ -s "$out" ] || ! grep -q 'usage:' "$err"; then
    printf 'FAIL: %s --no-such-option: expected its usage on standard error and status 2\n  status: %s\n' \
      "$script" "$status"
    printf '  standard output: %s\n  standard error: %s\n' "$(head -c 300 "$out")" "$(head -c 600 "$err")"
  fi
}

scripts=()
for script in "$scratch"/tree/scripts/*.sh "$scratch/tree/scripts/wine32" "$scratch"/tree/bench/*.sh; do
  scripts+=("${script#"$scratch/tree/"}")
done
# Side by side: each is quick, and a busy machine makes many of them slow.
for index in "${!scripts[@]}"; do
  check "${scripts[index]}" "$index" >"$scratch/result-$index" &
done
wait
cat "$scratch"/result-*
failures=$(cat "$scratch"/result-* | grep -c '^FAIL' || true)
after=$(listing)
if [ "$after" != "$before" ]; then
  failures=$((failures + 1))
  echo "FAIL: a script changed the copy's files:"
  diff <(echo "$before") <(echo "$after") | head -n 20 | sed 's/^/  /'
fi
echo "${#scripts[@]} scripts, $failures failures"
[ "$failures" -eq 0 ]
