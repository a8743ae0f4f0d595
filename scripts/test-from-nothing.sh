#!/usr/bin/env bash
# The README's commands on a fresh Debian, as a new user meets them. Run as
# root by the test command: it makes Debian roots and enters them.
#
# A minimal Debian root of this machine's release (debootstrap
# --variant=minbase, with git and sudo, from this machine's own package
# sources) with a user, tester, who may use sudo, is made once and kept as
# build/from-nothing/base-RELEASE.tar; the next run reuses it. Each check
# takes a fresh copy of it, in which a fresh clone of this tree's HEAD runs
# the README's commands, each timed:
# - scripts/run.sh with no display, as root in root's home (0700): its one
#   line, diamond.gif the same as docs/diamond.gif, status 0; then the build
#   by hand and the program it builds;
# - scripts/run.sh as the user, on an Xvfb started out here whose socket is
#   laid into the root: the window "Graph" shows, and the whole run ends with
#   status 0;
# - scripts/serve-web.sh as the user: the page fetched from it is the page it
#   built;
# - scripts/package.sh as the user: each package it makes, by name;
# - in a copy with no build tools, the user's `sudo apt install` of that
#   .deb: its dependencies come from the archive, diamond and diamond-preview
#   run from PATH, and `sudo apt remove diamond` leaves none of its files.
# Each root runs in a mount and a process namespace of its own, so every
# mount and every process in it ends with it, also when this script is
# killed. The roots share one folder of downloaded packages. Each copy is
# removed after its checks; all that stays is in build/from-nothing (each
# command's output in logs/) and belongs to the owner of the clone.
# usage: scripts/test-from-nothing.sh   (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-from-nothing: runs as root: it makes Debian roots and enters them" >&2; exit 2; }
scripts/install-deps.sh from-nothing
. scripts/lib/expect.sh
. scripts/lib/private-xvfb.sh
. scripts/lib/apt-sources.sh
as_root=()  # for apt-sources.sh: this script runs as root

clone=$PWD
owner=$(stat -c %u:%g .)
work=$clone/build/from-nothing
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
base=$work/base-$codename.tar
cache=$work/apt-archives
logs=$work/logs
root=$work/root
version=$(sed -n 's/^project(diamond VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=diamond_${version}_$(dpkg --print-architecture).deb
# What scripts/package.sh makes, in dist/.
packages=("$deb" "diamond-$version-win32.zip" "diamond-$version-win64.zip" "diamond-$version-win32.msi"
          "diamond-$version-win64.msi" "diamond-$version-web.zip")
user=tester
user_home=/home/$user
# An hour: only a hang takes that long, even with every package to download.
bound=3600

inside=      # the process that holds the current root's namespaces
watcher=     # what looks for the window
xvfb=
times=()

# --- Entering a root ---------------------------------------------------------

# The mounts a root needs, made in its own mount namespace as the first
# process of its own process namespace: /proc, a /dev of a few devices,
# pseudo-terminals (sudo uses one) and shared memory, the shared downloaded
# packages, and the X server's socket when there is one.
# shellcheck disable=SC2016  # the inner shell expands it
enter='set -e
root=$1 cache=$2 socket=$3
shift 3
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=0755 dev "$root/dev"
for device in null zero full random urandom tty; do
  touch "$root/dev/$device"
  mount --bind "/dev/$device" "$root/dev/$device"
done
ln -s /proc/self/fd "$root/dev/fd"
for stream in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${stream%:*}" "$root/dev/${stream#*:}"; done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount --bind "$cache" "$root/var/cache/apt/archives"
if [ -n "$socket" ]; then
  mkdir -p "$root/tmp/.X11-unix"
  touch "$root$socket"
  mount --bind "$socket" "$root$socket"
fi
exec chroot "$root" "$@"'

# start_in_root USER COMMAND: starts the shell command COMMAND in the root
# (in a login shell of USER: root or the user), its output to the check's
# log, in the background; sets inside.
start_in_root() {
  unshare --mount --propagation private --pid --fork --kill-child \
    sh -c "$enter" enter "$root" "$cache" "${socket:-}" \
    runuser -l "$1" -c "$2" >>"$log" 2>&1 </dev/null &
  inside=$!
}
# in_root USER COMMAND: the same, waited for (so that a signal ends this
# script at once); its status.
in_root() {
  start_in_root "$@"
  local status=0
  wait "$inside" || status=$?
  inside=
  return "$status"
}
# Ends what runs in the root, all of it: the first process of its namespace
# takes every other one with it.
stop_root() {
  [ -n "$inside" ] || return 0
  local first
  first=$(cat "/proc/$inside/task/$inside/children" 2>/dev/null || true)
  # shellcheck disable=SC2086  # none or one process id
  [ -z "$first" ] || kill -KILL $first 2>/dev/null || true
  kill "$inside" 2>/dev/null || true
  wait "$inside" 2>/dev/null || true
  inside=
}
alive() {  # PID: whether that process runs (a zombie does not)
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

remove_root() {
  rm -rf --one-file-system "$root"
}
# fresh_root NAME: a fresh copy of the base in root; the output of what runs
# in it goes to logs/NAME.log.
fresh_root() {
  remove_root
  mkdir "$root"
  tar -C "$root" --numeric-owner -xpf "$base"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$root/etc/hosts"
  log=$logs/$1.log
  : >"$log"
}
# clone_into HOME: a fresh clone of this tree's HEAD in HOME/diamond, its
# owner's as a clone of theirs would be.
clone_into() {
  git -c safe.directory='*' clone -q --no-hardlinks "$clone" "$root$1/diamond"
  chown -R "$(stat -c %u:%g "$root$1")" "$root$1/diamond"
}

# timed NAME COMMAND...: runs COMMAND and says how long it took; its status.
timed() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
  echo "time: $name: $((SECONDS - start)) s (status $status)"
  return "$status"
}
# check_status NAME STATUS: expects status 0, showing the log's end otherwise.
check_status() {
  expect "$1: status" 0 "$2"
  [ "$2" -eq 0 ] || { echo "  the end of $log:"; tail -n 30 "$log" | sed 's/^/    /'; }
}
same_as_docs_gif() {  # FILE: "same" when it is docs/diamond.gif byte for byte
  cmp -s "$1" docs/diamond.gif && echo same || echo "differs or missing"
}

end() {
  stop_root
  [ -z "$watcher" ] || { kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; } || true
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  remove_root
  rm -rf --one-file-system "$work/base" "$work/x11" "$work/page.html"
  chown -R "$owner" "$work" 2>/dev/null || true
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$cache/partial" "$logs"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "test-from-nothing: the clone is of HEAD: changes not committed are not in it"

# --- The base ----------------------------------------------------------------

make_base() {
  local tree=$work/base
  find_apt_sources "$codename"
  rm -rf --one-file-system "$tree"
  env ${http_proxy:+http_proxy="$http_proxy"} debootstrap --variant=minbase --include=git,sudo \
    --cache-dir="$cache" "$codename" "$tree" "$mirror" >"$logs/base.log" 2>&1 ||
    { tail -n 30 "$logs/base.log"; return 1; }
  write_apt_sources "$tree"
  # No hostname of this machine in the copy: each copy gets its own hosts.
  root=$tree log=$logs/base.log in_root root "useradd --create-home --shell /bin/bash $user &&
    echo '$user ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user && chmod 0440 /etc/sudoers.d/$user &&
    apt-get -o DPkg::Lock::Timeout=600 update -q"
  tar -C "$tree" --numeric-owner -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf --one-file-system "$tree"
}
if [ ! -s "$base" ]; then
  echo "test-from-nothing: making a minimal Debian $codename root, kept in $base"
  timed "debootstrap of the base root" make_base
fi

# --- scripts/run.sh with no display, as root; the build by hand ----------------

echo "test-from-nothing: scripts/run.sh with no display, as root, the clone in /root"
fresh_root run-without-display
clone_into /root
status=0
timed "scripts/run.sh with no display, as root" in_root root 'cd diamond && scripts/run.sh' || status=$?
check_status "run.sh with no display, as root" "$status"
expect "run.sh with no display: its line" "run: no display here, so the animation goes to /root/diamond/diamond.gif instead" \
  "$(grep -a '^run: ' "$log")"
expect "run.sh with no display: diamond.gif, the same as docs/diamond.gif" same \
  "$(same_as_docs_gif "$root/root/diamond/diamond.gif")"
status=0
timed "cmake --preset default && cmake --build --preset default, as root" \
  in_root root 'cd diamond && cmake --preset default && cmake --build --preset default' || status=$?
check_status "the build by hand" "$status"
status=0
in_root root 'cd diamond && build/default/diamond >../diamond.out' || status=$?
expect "build/default/diamond with no display: status" 0 "$status"
expect "build/default/diamond with no display: its line" "Sorry, graphics doesn't work"$'\r' \
  "$(cat "$root/root/diamond.out")"

# --- scripts/run.sh with a display, as the user --------------------------------

echo "test-from-nothing: scripts/run.sh on a display, as $user"
fresh_root run-on-display
clone_into "$user_home"
mkdir -p "$work/x11"
start_private_xvfb "$work/x11" || { echo "test-from-nothing: Xvfb did not start" >&2; exit 1; }
socket=/tmp/.X11-unix/X${xvfb_display#:}
# The program's window, looked for all through the run.
(
  until xwininfo -display "$xvfb_display" -name Graph >/dev/null 2>&1; do sleep 0.2; done
  echo shown >"$work/x11/window"
) &
watcher=$!
run_on_display() {
  start_in_root "$user" "cd diamond && DISPLAY=$xvfb_display scripts/run.sh"
  local status=0
  wait "$inside" || status=$?
  inside=
  return "$status"
}
status=0
timed "scripts/run.sh on a display (build and a whole run), as $user" run_on_display || status=$?
check_status "run.sh on a display, as $user" "$status"
expect "run.sh on a display: the window Graph showed" shown "$(cat "$work/x11/window" 2>/dev/null)"
expect "run.sh on a display: no failure line" "" "$(grep -a 'Sorry' "$log")"
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=
socket=
rm -rf "$work/x11"

# --- scripts/serve-web.sh, as the user -------------------------------------------

echo "test-from-nothing: scripts/serve-web.sh, as $user"
fresh_root serve-web
clone_into "$user_home"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "test-from-nothing: the page on port $port"
fetch() {
  python3 - "$1" "$2" <<'PYTHON'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as response:
    open(sys.argv[2], "wb").write(response.read())
PYTHON
}
serve_until_fetched() {
  start_in_root "$user" "cd diamond && scripts/serve-web.sh $port"
  local start=$SECONDS
  until fetch "http://127.0.0.1:$port/" "$work/page.html" 2>/dev/null; do
    alive "$inside" && [ $((SECONDS - start)) -lt "$bound" ] || return 1
    sleep 0.5
  done
}
status=0
timed "scripts/serve-web.sh until the page is fetched, as $user" serve_until_fetched || status=$?
check_status "serve-web.sh serves the page" "$status"
expect "serve-web.sh says where" "The page: http://127.0.0.1:$port/ (Ctrl+C stops the server)" \
  "$(grep -a '^The page: ' "$log")"
expect "serve-web.sh: the page fetched is the page built" same \
  "$(cmp -s "$work/page.html" "$root$user_home/diamond/build/web/page/index.html" && echo same || echo differs)"
stop_root
rm -f "$work/page.html"

# --- scripts/package.sh, as the user ---------------------------------------------

echo "test-from-nothing: scripts/package.sh, as $user"
fresh_root package
clone_into "$user_home"
status=0
timed "scripts/package.sh, as $user" in_root "$user" 'cd diamond && scripts/package.sh' || status=$?
check_status "package.sh, as $user" "$status"
for package in "${packages[@]}"; do
  expect "package.sh made $package" made "$([ -s "$root$user_home/diamond/dist/$package" ] && echo made)"
done
echo "disk: the root after scripts/package.sh: $(du -sh --one-file-system "$root" | cut -f1)"
rm -f "$work/$deb"
[ ! -s "$root$user_home/diamond/dist/$deb" ] || cp "$root$user_home/diamond/dist/$deb" "$work/$deb"

# --- The .deb, with apt, on a machine with no build tools ----------------------------

if [ -s "$work/$deb" ]; then
  echo "test-from-nothing: sudo apt install ./$deb, as $user, in a root with no build tools"
  fresh_root install
  in_root root 'apt-get -o DPkg::Lock::Timeout=600 update -q'
  install -o "$(stat -c %u "$root$user_home")" -m 0644 "$work/$deb" "$root$user_home/$deb"
  expect "no build tools in this root" "" "$(ls "$root/usr/bin/cmake" "$root/usr/bin/g++" 2>/dev/null)"
  files_before=$(cd "$root" && find . -xdev | sed 's|^\.||' | LC_ALL=C sort)
  status=0
  timed "sudo apt install ./$deb, as $user" in_root "$user" "sudo apt -o DPkg::Lock::Timeout=600 install -y ./$deb" || status=$?
  check_status "apt install ./$deb" "$status"
  dpkg_in_root=(dpkg-query --admindir="$root/var/lib/dpkg")
  # shellcheck disable=SC2016  # dpkg-query's own name of the field
  installed=(-W -f='${db:Status-Abbrev}')
  for dependency in $(dpkg-deb -f "$work/$deb" Depends | sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g'); do
    expect "apt install: its dependency $dependency installed" "ii " \
      "$("${dpkg_in_root[@]}" "${installed[@]}" "$dependency" 2>/dev/null)"
  done
  status=0
  in_root "$user" 'diamond >diamond.out' || status=$?
  expect "diamond from PATH with no display: status" 0 "$status"
  expect "diamond from PATH with no display: its line" "Sorry, graphics doesn't work"$'\r' \
    "$(cat "$root$user_home/diamond.out")"
  status=0
  in_root "$user" 'diamond-preview' || status=$?
  expect "diamond-preview from PATH: status" 0 "$status"
  expect "diamond-preview from PATH: diamond.gif, the same as docs/diamond.gif" same \
    "$(same_as_docs_gif "$root$user_home/diamond.gif")"
  files_of_package=$("${dpkg_in_root[@]}" -L diamond | grep -vx '/\.' | LC_ALL=C sort)
  status=0
  timed "sudo apt remove diamond, as $user" in_root "$user" 'sudo apt -o DPkg::Lock::Timeout=600 remove -y diamond' ||
    status=$?
  check_status "apt remove diamond" "$status"
  expect "apt remove: the package is gone" "" "$("${dpkg_in_root[@]}" "${installed[@]}" diamond 2>/dev/null)"
  left=$(LC_ALL=C comm -13 <(printf '%s\n' "$files_before") <(printf '%s\n' "$files_of_package") |
    while IFS= read -r file; do [ ! -e "$root$file" ] || echo "$file"; done)
  expect "apt remove: none of its files left" "" "$left"
  remove_root
else
  expect "package.sh made the .deb to install" made ""
fi

echo "test-from-nothing: times (build/from-nothing/logs has each command's output):"
printf '  %s\n' "${times[@]}"
echo "disk: build/from-nothing, kept for the next run: $(du -sh "$work" | cut -f1) (the base $(du -sh "$base" | cut -f1), the downloaded packages $(du -sh "$cache" | cut -f1))"
echo "test-from-nothing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
