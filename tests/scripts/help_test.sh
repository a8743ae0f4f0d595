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

failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL: $1"
  shift
  printf '  %s\n' "$@"
}
# run SCRIPT ARGUMENT: runs it in the copy as a user's shell would, with
# nothing else on PATH; sets status, out and err.
run() {
  status=0
  (cd "$scratch/home" && exec env -i PATH="$scratch/bin" HOME="$scratch/home" LC_ALL=C \
    "$scratch/tree/$1" "$2" >"$scratch/out" 2>"$scratch/err") || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

scripts=()
for script in "$scratch"/tree/scripts/*.sh "$scratch/tree/scripts/wine32" "$scratch"/tree/bench/*.sh; do
  scripts+=("${script#"$scratch/tree/"}")
done
for script in "${scripts[@]}"; do
  run "$script" --help
  if [ "$status" -ne 0 ] || [[ $out != usage:* ]] || [ -n "$err" ]; then
    fail "$script --help: expected its usage and status 0" "status: $status" "standard output: ${out:0:300}" \
      "standard error: ${err:0:600}"
  fi
  run "$script" --no-such-option
  if [ "$status" -ne 2 ] || [ -n "$out" ] || [[ $err != *usage:* ]]; then
    fail "$script --no-such-option: expected its usage on standard error and status 2" "status: $status" \
      "standard output: ${out:0:300}" "standard error: ${err:0:600}"
  fi
  after=$(listing)
  if [ "$after" != "$before" ]; then
    fail "$script changed the copy's files" "$(diff <(echo "$before") <(echo "$after") | head -n 20)"
    before=$after
  fi
done
echo "${#scripts[@]} scripts, $failures failures"
[ "$failures" -eq 0 ]
