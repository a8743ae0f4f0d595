#!/usr/bin/env bash
# The README's commands on a fresh Debian, as a new user meets them, on each
# release the README names. Run as root by the test command: it makes Debian
# roots and enters them.
#
# For each release, a minimal Debian root (debootstrap --variant=minbase,
# with git and sudo, from this machine's own package sources: for another
# release than the machine's, the same servers with that release's suites)
# with a user, tester, who may use sudo, is made once and kept as
# build/from-nothing/base-RELEASE.tar; the next run reuses it. A fresh copy
# of it is taken for each command that must start from nothing, in which a
# fresh clone of this tree's HEAD runs the README's commands, each timed:
# - scripts/run.sh with no display, as root in root's home (0700): its one
#   line, diamond.gif the same as docs/diamond.gif, status 0; then the build
#   by hand and the program it builds; then, in the same copy (the packages
#   it needs are in), scripts/run.sh as the user in a clone of its own, on an
#   Xvfb started out here whose socket is laid into the root: the window
#   "Graph" shows, and the whole run ends with status 0;
# - in the same copy, as on a user's machine once run.sh has run (a copy
#   for each would only install the build's packages again):
#   scripts/serve-web.sh as the user in a fresh clone: the page fetched
#   from it is the page it built; then, in a fresh clone again,
#   scripts/package.sh as the user (its packages are a superset of the
#   page's): each package it makes, by name;
# - in a second copy, with no build tools, the user's `sudo apt install` of
#   that .deb: its dependencies come from the archive, diamond and
#   diamond-preview run from PATH, and `sudo apt remove diamond` leaves none
#   of its files.
# Each release runs in a process of its own, side by side where the machine
# has the cores. Each root, and debootstrap, runs in a mount and a process
# namespace of its own, so every mount and every process in it ends with it;
# each ends too when the process that started it ends, even killed outright,
# and every command has a time bound that only a hang reaches. The roots of
# a release share one folder of downloaded packages. Each copy is removed
# after its checks; all that stays is in build/from-nothing (each command's
# output in RELEASE/logs/) and belongs to the owner of the clone.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
. scripts/lib/isolated.sh
usage="usage: scripts/test-from-nothing.sh [--release RELEASE]...   (as root)
Tries the README's commands in fresh minimal Debian roots made with
debootstrap, of Debian 12 (bookworm) and 13 (trixie), or only of each
release named. What it keeps lies in build/from-nothing."
releases=()
one_release=  # set for the process that tries one release
while [ $# -gt 0 ]; do
  case $1 in
    --release | --one-release)
      [[ ${2:-} =~ ^[a-z]+$ ]] || { printf '%s: %s needs the name of a Debian release\n%s\n' \
        "$(basename "$0")" "$1" "$usage" >&2; exit 2; }
      if [ "$1" = --release ]; then releases+=("$2"); else one_release=$2; fi
      shift 2 ;;
    --release=*) set -- --release "${1#*=}" "${@:2}" ;;
    *) usage_exit "$1" ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "test-from-nothing: runs as root: it makes Debian roots and enters them" >&2; exit 2; }
. scripts/lib/trees.sh
as_root=()  # for the libraries: this script runs as root

clone=$PWD
owner=$(stat -c %u:%g .)
work=$clone/build/from-nothing
# Root reads a user's clone too.
git=(git -c safe.directory='*')

# alive PID: whether that process runs (a zombie does not).
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# --- All releases: each in a process of its own -------------------------------

if [ -z "$one_release" ]; then
  [ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
  scripts/install-deps.sh from-nothing
  mkdir -p "$work"
  [ -z "$("${git[@]}" status --porcelain --untracked-files=no)" ] ||
    echo "test-from-nothing: the clone is of HEAD: changes not committed are not in it"
  # Each release's builds use every core: two side by side only gain where
  # cores are to spare.
  side_by_side=
  [ ${#releases[@]} -lt 2 ] || [ "$(nproc)" -lt 8 ] || side_by_side=yes
  declare -A runs=() statuses=() took=()
  # Each release's process ends (its traps undoing its roots) with this one,
  # also when this one is killed outright. Everything in a root ends at once;
  # removing the root, a few GB, takes half a minute, or more on a machine
  # busy with other work; five minutes only a hang takes.
  # shellcheck disable=SC2317  # run by the trap
  stop_runs() {
    local release
    trap '' INT TERM
    for release in "${!runs[@]}"; do kill -TERM "${runs[$release]}" 2>/dev/null || true; done
    for release in "${!runs[@]}"; do
      for _ in $(seq 3000); do alive "${runs[$release]}" || break; sleep 0.1; done
      kill -KILL "${runs[$release]}" 2>/dev/null || true
      wait "${runs[$release]}" 2>/dev/null || true
      unset "runs[$release]"
      [ -z "$side_by_side" ] || { echo "test-from-nothing: Debian $release, broken off:"; tail -n 3 "$(release_log "$release")"; }
    done
    hand_over "$work" "$owner" || true
  }
  release_log() { echo "$work/$1/output.log"; }
  trap stop_runs EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  started=$SECONDS
  for release in "${releases[@]}"; do
    mkdir -p "$work/$release"
    if [ -n "$side_by_side" ]; then
      setpriv --pdeathsig TERM "$0" --one-release "$release" >"$(release_log "$release")" 2>&1 &
    else
      setpriv --pdeathsig TERM "$0" --one-release "$release" &
    fi
    runs[$release]=$!
    took[$release]=$SECONDS
    if [ -n "$side_by_side" ]; then
      echo "test-from-nothing: Debian $release beside the others, its output in $(release_log "$release")"
      continue
    fi
    statuses[$release]=0
    wait "${runs[$release]}" || statuses[$release]=$?
    unset "runs[$release]"
    took[$release]=$((SECONDS - took[$release]))
  done
  for release in "${!runs[@]}"; do
    statuses[$release]=0
    wait "${runs[$release]}" || statuses[$release]=$?
    unset "runs[$release]"
    echo "test-from-nothing: Debian $release:"
    cat "$(release_log "$release")"
  done
  status=0
  for release in "${releases[@]}"; do
    echo "test-from-nothing: Debian $release: $([ "${statuses[$release]}" -eq 0 ] && echo passed ||
      echo "FAILED (status ${statuses[$release]})")$([ -n "$side_by_side" ] || echo ", ${took[$release]} s")"
    [ "${statuses[$release]}" -eq 0 ] || status=1
  done
  echo "test-from-nothing: $((SECONDS - started)) s in all$([ -z "$side_by_side" ] || echo ", side by side")"
  exit $status
fi

# --- One release ---------------------------------------------------------------

. scripts/lib/expect.sh
. scripts/lib/private-xvfb.sh
. scripts/lib/apt-sources.sh
release=$one_release
base=$work/base-$release.tar
work=$work/$release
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
# An hour for a step: only a hang takes that long, even with every package
# to download on a busy machine with two cores. A step that can only be
# quick has five minutes.
bound=3600
quick=300

inside=      # the process that holds the current root's namespaces
watcher=     # what looks for the window
xvfb=
times=()

# --- Entering a root ---------------------------------------------------------

# start_in_root USER COMMAND: starts the shell command COMMAND in the root
# (in a login shell of USER: root or the user), its output to the check's
# log, in the background, in namespaces of its own (scripts/lib/isolated.sh)
# with what a root needs (scripts/lib/enter-root), the shared downloaded
# packages and the X server's socket when there is one; bounded by limit
# (bound unless set); sets inside.
start_in_root() {
  local binds=(--bind "$cache" /var/cache/apt/archives)
  [ -z "${socket:-}" ] || binds+=(--bind "$socket" "$socket")
  isolated_start "${limit:-$bound}" scripts/lib/enter-root "$root" "${binds[@]}" runuser -l "$1" -c "$2" \
    >>"$log" 2>&1 </dev/null
}
# in_root USER COMMAND: the same, waited for (so that a signal ends this
# script at once); its status. Says so when the bound stopped it.
in_root() {
  start_in_root "$@"
  isolated_wait "${limit:-$bound}" "\`$2\` as $1" 2>&1
}

remove_root() {
  remove_tree "$root"
}
# fresh_root: a fresh copy of the base in root.
fresh_root() {
  remove_root
  mkdir "$root"
  tar -C "$root" --numeric-owner -xpf "$base"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$root/etc/hosts"
}
# to_log NAME: what runs next in the root writes to logs/NAME.log.
to_log() {
  log=$logs/$1.log
  : >"$log"
}
# clone_into HOME: a fresh clone of this tree's HEAD in HOME/diamond, its
# owner's as a clone of theirs would be.
clone_into() {
  remove_tree "$root$1/diamond"
  "${git[@]}" clone -q --no-hardlinks "$clone" "$root$1/diamond"
  hand_over "$root$1/diamond" "$(stat -c %u:%g "$root$1")"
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

stop_x() {
  [ -z "$watcher" ] || { kill -KILL "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; } || true
  watcher=
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
  xvfb=
  socket=
}
end() {
  local status=$?
  # The clean-up runs to its end, whatever signal comes now.
  trap '' INT TERM
  stop_inside
  stop_x
  rm -f "$base.part"
  [ "$status" -lt 128 ] || [ ! -e "$root" ] ||
    echo "test-from-nothing: broken off; everything in the root has ended; removing the root ($root)"
  for tree in "$root" "$work/base" "$work/x11" "$work/page.html"; do remove_tree "$tree" || status=1; done
  hand_over "$work" "$owner" || status=1
  [ ! -e "$base" ] || chown "$owner" "$base"
  exit "$status"
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$cache/partial" "$logs"
# A root left by a run killed outright goes now.
for tree in "$root" "$work/base"; do remove_tree "$tree"; done

# --- The base ----------------------------------------------------------------

# Each step fails the base; the base is kept only once it is whole.
make_base() {
  local tree=$work/base
  find_apt_sources "$release" || return
  remove_tree "$tree" || return
  to_log base
  # Waited for in the background, so that a signal ends this script at once.
  local status=0
  isolated_start "$bound" env ${http_proxy:+http_proxy="$http_proxy"} \
    debootstrap --variant=minbase --include=git,sudo --cache-dir="$cache" "$release" "$tree" "$mirror" >"$log" 2>&1
  isolated_wait "$bound" debootstrap 2>&1 || status=$?
  [ "$status" -eq 0 ] || { base_failed "debootstrap" "$status"; return "$status"; }
  write_apt_sources "$tree" || { base_failed "writing its package sources" $?; return 1; }
  # No hostname of this machine in the copy: each copy gets its own hosts.
  status=0
  root=$tree in_root root "useradd --create-home --shell /bin/bash $user &&
    echo '$user ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user && chmod 0440 /etc/sudoers.d/$user &&
    apt-get -o DPkg::Lock::Timeout=600 update -q" || status=$?
  [ "$status" -eq 0 ] || { base_failed "adding the user and apt-get update" "$status"; return "$status"; }
  tar -C "$tree" --numeric-owner -cf "$base.part" . || { base_failed "tar of the root" $?; return 1; }
  mv "$base.part" "$base"
  remove_tree "$tree"
}
base_failed() {  # STEP STATUS
  echo "test-from-nothing: making the base root, $1 failed (status $2); the end of $log:"
  tail -n 30 "$log" | sed 's/^/    /'
}
if [ ! -s "$base" ]; then
  echo "test-from-nothing: making a minimal Debian $release root, kept in $base"
  status=0
  timed "debootstrap of the base root" make_base || status=$?
  expect "the base root of Debian $release: made" 0 "$status"
  [ "$status" -eq 0 ] || { echo "test-from-nothing: no base root, so nothing more can be tried (see $logs/base.log)"; exit 1; }
fi

# --- scripts/run.sh with no display, as root; the build by hand ----------------

echo "test-from-nothing: scripts/run.sh with no display, as root, the clone in /root"
fresh_root
clone_into /root
to_log run-without-display
status=0
timed "scripts/run.sh with no display, as root" in_root root 'cd diamond && scripts/run.sh' || status=$?
check_status "run.sh with no display, as root" "$status"
expect "run.sh with no display: its line" "run: no display here, so the animation goes to /root/diamond/diamond.gif instead" \
  "$(grep -a '^run: ' "$log")"
expect "run.sh with no display: diamond.gif, the same as docs/diamond.gif" same \
  "$(same_as_docs_gif "$root/root/diamond/diamond.gif")"
to_log build-by-hand
status=0
timed "cmake --preset default && cmake --build --preset default, as root" \
  in_root root 'cd diamond && cmake --preset default && cmake --build --preset default' || status=$?
check_status "the build by hand" "$status"
status=0
limit=$quick in_root root 'cd diamond && build/default/diamond >../diamond.out' || status=$?
expect "build/default/diamond with no display: status" 0 "$status"
expect "build/default/diamond with no display: its line" "Sorry, graphics doesn't work"$'\r' \
  "$(cat "$root/root/diamond.out")"

# --- scripts/run.sh with a display, as the user --------------------------------

# The same root, as are the user's commands after it: a root with the build's
# packages in, as a user's machine is once run.sh has run. What this proves
# is the window and the whole run from the user's own clone and build; the
# packages' installing as the user, through sudo, is proved by serve-web.sh
# and package.sh below, whose packages are not in yet.
echo "test-from-nothing: scripts/run.sh on a display, as $user"
clone_into "$user_home"
mkdir -p "$work/x11"
start_private_xvfb "$work/x11" || { echo "test-from-nothing: Xvfb did not start" >&2; exit 1; }
socket=/tmp/.X11-unix/X${xvfb_display#:}
# The program's window, looked for all through the run.
# shellcheck disable=SC2016  # the inner shell expands it
setpriv --pdeathsig KILL sh -c 'until xwininfo -display "$1" -name Graph >/dev/null 2>&1; do sleep 0.2; done
  echo shown >"$2"' watcher "$xvfb_display" "$work/x11/window" &
watcher=$!
to_log run-on-display
status=0
timed "scripts/run.sh on a display (build and a whole run), as $user" \
  in_root "$user" "cd diamond && DISPLAY=$xvfb_display scripts/run.sh" || status=$?
check_status "run.sh on a display, as $user" "$status"
window=$(cat "$work/x11/window" 2>/dev/null || true)
expect "run.sh on a display: the window Graph showed" shown "$window"
expect "run.sh on a display: no failure line" "" "$(grep -a 'Sorry' "$log")"
if [ "$window" != shown ]; then
  echo "  the X server $xvfb_display: $(alive "$xvfb" && echo "still running" || echo "not running"); its log:"
  sed 's/^/    /' "$work/x11/xvfb.log"
fi
stop_x
remove_tree "$work/x11"

# --- scripts/serve-web.sh, as the user -------------------------------------------

echo "test-from-nothing: scripts/serve-web.sh, as $user"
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
    alive "$inside" || return 1
    [ $((SECONDS - start)) -lt "$bound" ] ||
      { echo "test-from-nothing: HUNG: serve-web.sh served no page after $bound s"; return 124; }
    sleep 0.5
  done
}
to_log serve-web
status=0
timed "scripts/serve-web.sh until the page is fetched, as $user" serve_until_fetched || status=$?
check_status "serve-web.sh serves the page" "$status"
expect "serve-web.sh says where" "The page: http://127.0.0.1:$port/ (Ctrl+C stops the server)" \
  "$(grep -a '^The page: ' "$log")"
expect "serve-web.sh: the page fetched is the page built" same \
  "$(cmp -s "$work/page.html" "$root$user_home/diamond/build/web/page/index.html" && echo same || echo differs)"
stop_inside
rm -f "$work/page.html"

# --- scripts/package.sh, as the user ---------------------------------------------

# The same root, a fresh clone: the packages package.sh needs include every
# one serve-web.sh installed.
echo "test-from-nothing: scripts/package.sh, as $user"
clone_into "$user_home"
to_log package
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
  fresh_root
  to_log install
  limit=$bound in_root root 'apt-get -o DPkg::Lock::Timeout=600 update -q'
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
  limit=$quick in_root "$user" 'diamond >diamond.out' || status=$?
  expect "diamond from PATH with no display: status" 0 "$status"
  expect "diamond from PATH with no display: its line" "Sorry, graphics doesn't work"$'\r' \
    "$(cat "$root$user_home/diamond.out")"
  status=0
  limit=$quick in_root "$user" 'diamond-preview' || status=$?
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

echo "test-from-nothing: Debian $release: times (build/from-nothing/$release/logs has each command's output):"
printf '  %s\n' "${times[@]}"
echo "disk: build/from-nothing/$release, kept for the next run: $(du -sh "$work" | cut -f1) (the downloaded packages $(du -sh "$cache" | cut -f1)), the base $(du -sh "$base" | cut -f1)"
echo "test-from-nothing: Debian $release: $passed passed, $failed failed, in $SECONDS s"
[ "$failed" -eq 0 ]
