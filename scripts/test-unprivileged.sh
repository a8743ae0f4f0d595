#!/usr/bin/env bash
# Run as root by the test command: what a user who is not root meets, tried
# as such a user (nobody, who has no way to root) in build/unprivileged/:
# - install-deps.sh, with everything installed, runs without asking for root;
# - setup-wine32.sh, in a copy of the scripts with no 32-bit tree, says what
#   it needs and the command to run as root, ends with status 3, and makes
#   nothing in the copy that the user cannot remove;
# - a Windows program (one of graph_probe's failure rows, which needs no
#   display) ends with its status and bytes under 64-bit Wine, and under
#   32-bit Wine through scripts/wine32 and a user namespace;
# - nothing of the user's is left in /tmp or /dev/shm, and the user can
#   remove all it made.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-unprivileged: runs as root, and tries things as nobody" >&2; exit 2; }
user=nobody
work=$PWD/build/unprivileged
rm -rf "$work"
mkdir -p "$work/copy/build" "$work/home" "$work/tmp"
cp -r scripts "$work/copy/"
rmdir "$work/copy/build"
# The programs, where the user can surely read them (the clone may lie in
# root's home).
for arch in x64 x86; do
  mkdir -p "$work/windows-$arch"
  cp "build/windows-$arch/src/platform/win32/graph_probe.exe" "$work/windows-$arch/"
done
chown -R "$user:$(id -gn "$user")" "$work"

. scripts/expect.sh
as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"
}
leftovers() {
  find /tmp /dev/shm -mindepth 1 -maxdepth 1 -user "$user" 2>/dev/null | sort
}
before=$(leftovers)

echo "test-unprivileged: as $user, without root"
status=0
output=$(as_user "$work/copy/scripts/install-deps.sh" test 2>&1) || status=$?
expect "install-deps.sh with everything installed: status" 0 "$status"
expect "install-deps.sh with everything installed: no output" "" "$output"

status=0
output=$(as_user "$work/copy/scripts/setup-wine32.sh" 2>&1) || status=$?
expect "setup-wine32.sh with no tree and no root: status 3" 3 "$status"
expect "setup-wine32.sh names the command for root" \
  "wine32: making the 32-bit Wine's tree in $work/copy/build/wine32 needs root, and sudo cannot be used here; as root, run: $work/copy/scripts/setup-wine32.sh" \
  "$output"
expect "setup-wine32.sh made nothing that is not the user's" "" "$(find "$work/copy" ! -user "$user")"
expect "setup-wine32.sh made no tree" no "$([ -e "$work/copy/build/wine32" ] && echo yes || echo no)"

# run_row NAME RUNNER...: graph_probe's "thread" row with no display, in a
# prefix of the user's own, made by the first program as the Wine tests do,
# with the server's folder in TMPDIR as theirs.
run_row() {
  local name=$1 prefix=$work/prefix-$1 status=0
  shift
  as_user WINEPREFIX="$prefix" TMPDIR="$work/tmp" WINEDEBUG=-all "$@" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
  as_user WINEPREFIX="$prefix" TMPDIR="$work/tmp" WINEDEBUG=-all "$@" "$work/windows-$name/graph_probe.exe" fail thread \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
  expect "$name under Wine as $user: status" 0 "$status"
  expect "$name under Wine as $user: standard output" "Sorry, graphics doesn't work"$'\r' "$(cat "$work/out")"
  expect "$name under Wine as $user: standard error" "Graph server not run"$'\r' "$(cat "$work/err")"
  local server=(/usr/lib/wine/wineserver)
  [ "$name" = x64 ] || server=("$1" /usr/lib/wine/wineserver)
  as_user WINEPREFIX="$prefix" TMPDIR="$work/tmp" "${server[@]}" -k 2>/dev/null || true
}
run_row x64 /usr/lib/wine/wine64
# 32-bit Wine from this clone's tree, where the user can reach it.
if [ -x build/wine32/usr/lib/wine/wine ] && as_user test -x "$PWD/build/wine32/usr/lib/wine/wine"; then
  ln -s "$PWD/build/wine32" "$work/copy/build/wine32"
  run_row x86 "$work/copy/scripts/wine32" /usr/lib/wine/wine
else
  echo "skipped: 32-bit Wine as $user: no tree in build/wine32 that $user can reach"
fi

expect "nothing of $user's left in /tmp or /dev/shm" "$before" "$(leftovers)"
status=0
as_user rm -rf "$work/copy" "$work/home" "$work/tmp" "$work/prefix-x64" "$work/prefix-x86" || status=$?
expect "$user removes all it made" 0 "$status"
rm -rf "$work"

echo "test-unprivileged: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
