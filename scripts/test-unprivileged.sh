#!/usr/bin/env bash
# Run as root by the test command: what a user who is not root meets, tried
# as such a user (nobody, who has no way to root), wherever the clone lies.
# The user works in a folder of its own under /tmp, made for the run and
# removed at its end, also when a step fails, with copies of the scripts and
# programs it needs; the clone itself is closed to it, as it is when the clone
# lies in root's home or any folder only root can enter. Tried:
# - install-deps.sh, with everything installed, runs without asking for root;
# - setup-wine32.sh, in a copy of the scripts with no 32-bit tree, says what
#   it needs and the command to run as root, ends with status 3, and makes
#   nothing in the copy that the user cannot remove;
# - a Windows program (one of graph_probe's failure rows, which needs no
#   display) ends with its status and bytes under 64-bit Wine, and under
#   32-bit Wine through scripts/wine32 and a user namespace (where Wine
#   cannot run Windows programs, scripts/lib/wine-here.sh, setup-wine32.sh
#   says so instead, and no Windows program is run);
# - nothing of the user's is left in /tmp, /var/tmp or /dev/shm, and the
#   user can remove all it made.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage="usage: scripts/test-unprivileged.sh   (as root)
Tries, as the user nobody, what a user who is not root meets: the scripts
that need root and Wine; see the comment at its top."
[ $# -eq 0 ] || usage_exit "$1"
[ "$(id -u)" -eq 0 ] || { echo "test-unprivileged: runs as root, and tries things as nobody" >&2; exit 2; }
user=nobody
clone=$PWD
. scripts/lib/expect.sh
. scripts/lib/wine-session.sh
. scripts/lib/wine-here.sh
no_wine=$(no_wine_here)

# The user's folder goes under /tmp, or /var/tmp where /tmp lets no program
# run.
place=
for folder in /tmp /var/tmp; do
  if ! findmnt -n -o OPTIONS --target "$folder" | tr ',' '\n' | grep -qx noexec; then
    place=$folder
    break
  fi
done
[ -n "$place" ] || { echo "skipped: everything as $user: /tmp and /var/tmp let no program run"; exit 0; }

leftovers() {
  find /tmp /var/tmp /dev/shm -mindepth 1 -maxdepth 1 -user "$user" 2>/dev/null | sort
}
before=$(leftovers)

# as_user COMMAND...: COMMAND as the user, in a mount namespace of its own in
# which an empty folder only root can enter lies over the clone; with
# lay_tree=yes the clone's 32-bit tree lies where the copy keeps its tree.
as_user() {
  # shellcheck disable=SC2016  # the inner shell expands it
  unshare --mount --propagation private sh -c '
    clone=$1 work=$2 user=$3 lay_tree=$4
    shift 4
    if [ "$lay_tree" = yes ]; then
      mount --bind "$clone/build/wine32" "$work/copy/build/wine32" || exit 125
    fi
    mount -t tmpfs -o mode=0700,size=16k tmpfs "$clone" && cd "$work/home" || exit 125
    exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
      env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"' \
    as_user "$clone" "$work" "$user" "${lay_tree:-no}" "$@"
}
# wine_of NAME: the command that runs Wine of that row in a prefix of the
# user's own, with the server's folder in the user's folder, as the Wine
# tests keep theirs.
wine_of() {
  wine=(as_user WINEPREFIX="$work/prefix-$1" WINEDEBUG=-all)
  if [ "$1" = x64 ]; then
    wineserver=("${wine[@]}" /usr/lib/wine/wineserver)
    wine+=(/usr/lib/wine/wine64)
  else
    wine[0]=as_user_with_tree
    wineserver=("${wine[@]}" "$work/copy/scripts/wine32" /usr/lib/wine/wineserver)
    wine+=("$work/copy/scripts/wine32" /usr/lib/wine/wine)
  fi
}
as_user_with_tree() {
  lay_tree=yes as_user "$@"
}
stop_wine() {  # NAME: ends the server of that row's prefix, if it has one
  [ -d "$work/prefix-$1" ] || return 0
  wine_of "$1"
  "${wineserver[@]}" -k 2>/dev/null || true
  "${wineserver[@]}" -w 2>/dev/null || true
}
end() {
  stop_wine x64
  stop_wine x86
  rm -rf "$work"
}
work=$(mktemp -d "$place/diamond-unprivileged-XXXXXX")
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$work/copy" "$work/home"
for arch in x64 x86; do
  wine_name_server_folder "$work/prefix-$arch" "$work/server-$arch"
done
cp -r scripts "$work/copy/"
if [ -z "$no_wine" ]; then
  for arch in x64 x86; do
    mkdir -p "$work/windows-$arch"
    cp "build/windows-$arch/src/platform/win32/graph_probe.exe" "$work/windows-$arch/"
  done
fi
chown -R "$user:$(id -gn "$user")" "$work"

echo "test-unprivileged: as $user, in $work, the clone closed to it"
# shellcheck disable=SC2016  # the user's shell expands it
expect "the clone is closed to $user" closed "$(as_user sh -c '[ -e "$0/scripts" ] && echo open || echo closed' "$clone")"

status=0
output=$(as_user "$work/copy/scripts/install-deps.sh" test 2>&1) || status=$?
expect "install-deps.sh with everything installed: status" 0 "$status"
expect "install-deps.sh with everything installed: no output" "" "$output"

status=0
output=$(as_user "$work/copy/scripts/setup-wine32.sh" 2>&1) || status=$?
if [ -n "$no_wine" ]; then
  expect "setup-wine32.sh where Wine cannot run Windows programs: status 4" 4 "$status"
  expect "setup-wine32.sh says why" "wine32: nothing to set up: $no_wine" "$output"
else
  expect "setup-wine32.sh with no tree and no root: status 3" 3 "$status"
  expect "setup-wine32.sh names the command for root" \
    "wine32: making the 32-bit Wine's tree in $work/copy/build/wine32 needs root, and sudo cannot be used here; as root, run: $work/copy/scripts/setup-wine32.sh" \
    "$output"
fi
expect "setup-wine32.sh made nothing that is not the user's" "" "$(find "$work/copy" ! -user "$user")"
expect "setup-wine32.sh made no tree" no "$([ -e "$work/copy/build/wine32" ] && echo yes || echo no)"

# run_row NAME: graph_probe's "thread" row with no display.
run_row() {
  local name=$1 status=0
  wine_of "$name"
  wine_make_prefix "${wine[@]}" || true
  "${wine[@]}" "$work/windows-$name/graph_probe.exe" fail thread </dev/null >"$work/out" 2>"$work/err" || status=$?
  expect "$name under Wine as $user: status" 0 "$status"
  expect "$name under Wine as $user: standard output" "Sorry, graphics doesn't work"$'\r' "$(cat "$work/out")"
  expect "$name under Wine as $user: standard error" "Graph server not run"$'\r' "$(cat "$work/err")"
  stop_wine "$name"
}
if [ -n "$no_wine" ]; then
  echo "skipped: Wine as $user: $no_wine"
else
  run_row x64
  # 32-bit Wine from the clone's tree, laid where the copy keeps its tree.
  if [ -x build/wine32/usr/lib/wine/wine ]; then
    install -d -o "$user" "$work/copy/build/wine32"
    if as_user_with_tree test -x "$work/copy/build/wine32/usr/lib/wine/wine"; then
      run_row x86
    else
      echo "skipped: 32-bit Wine as $user: the tree in build/wine32 is closed to $user"
    fi
  else
    echo "skipped: 32-bit Wine as $user: no tree in build/wine32 (scripts/setup-wine32.sh makes it)"
  fi
fi

# The user's folder, this time with no tree laid in it, all of it.
status=0
as_user rm -rf "$work" || status=$?
expect "$user removes all it made" 0 "$status"
expect "nothing of $user's left in /tmp, /var/tmp or /dev/shm" "$before" "$(leftovers)"

echo "test-unprivileged: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
