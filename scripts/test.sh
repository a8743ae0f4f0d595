#!/usr/bin/env bash
# Installs what the tests need, builds the Linux program, both Windows
# targets and the page with warnings as errors, and runs every test: the
# plain build (with valgrind's memcheck; the x86-64 Windows build under 64-bit
# Wine, the i686 one under 32-bit Wine, which scripts/setup-wine32.sh makes;
# the page in Chromium, Firefox ESR and WebKitGTK), the packages
# (scripts/test-package.sh), the README's commands from nothing
# (scripts/test-from-nothing.sh, as root), static analysis, and the same tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer.
# Each test program starts its own virtual X server (and window manager or
# Wine prefix where it needs one), so nothing else need run. On a machine
# where Wine cannot run Windows programs (arm64) the Windows targets are
# still built, checked and packaged, but not run: the summary says so.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
. scripts/lib/started-again.sh
. scripts/lib/wine-here.sh
usage="usage: scripts/test.sh
Installs what the tests need, builds every target and runs every test
(as root also the README's commands in fresh Debian roots); everything it
makes lies in build/. See docs/DEVELOPING.md."
[ $# -eq 0 ] || usage_exit "$1"
jobs=$(nproc)
# Everything this run makes, its logs too, lies here.
mkdir -p build

# The step under way, which ends with this script, however it ends.
current_step=
# step COMMAND...: runs COMMAND as a step: a process group of its own, waited
# for in the background so that a signal to this script runs its traps at
# once, which end the step (end_step). Killed outright, this script ends it
# too: its death sends the step SIGTERM (the parent-death signal), and
# timeout, the step's first process, passes a SIGTERM on to the whole group
# and kills what is left of it a minute later. (timeout with no time limit:
# the tests have their own, and the steps' own steps theirs.)
step() {
  setpriv --pdeathsig TERM timeout --kill-after=60 0 "$@" &
  current_step=$!
  local status=0
  wait "$current_step" || status=$?
  current_step=
  return "$status"
}
end_step() {
  [ -n "$current_step" ] || return 0
  kill -TERM "$current_step" 2>/dev/null || true
  wait "$current_step" 2>/dev/null || true
  current_step=
}
# Ends the run from nothing (as root, below), should the rest fail or be
# broken off: its own traps end everything in its roots at once and then
# remove the roots (half a minute; more on a machine busy with other work);
# after five minutes, which only a hang takes, it is killed, taking what it
# started with it.
from_nothing=
stop_from_nothing() {
  [ -n "$from_nothing" ] || return 0
  kill -TERM "$from_nothing" 2>/dev/null || true
  local stat
  for _ in $(seq 3000); do
    stat=$(cat "/proc/$from_nothing/stat" 2>/dev/null) || break
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ] || break
    sleep 0.1
  done
  kill -KILL "$from_nothing" 2>/dev/null || true
  wait "$from_nothing" 2>/dev/null || true
  from_nothing=
}
# The status stays the failure's own, not that of the ended steps.
trap 'status=$?; end_step; stop_from_nothing; exit $status' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# In the foreground, as it may ask for sudo's password on the terminal.
scripts/install-deps.sh test
# The Linux tree's Wine tests, of the builds it is told of.
windows_builds=(-DDIAMOND_WINDOWS_BUILD_DIR="$PWD/build/windows-x64"
                -DDIAMOND_WINDOWS_X86_BUILD_DIR="$PWD/build/windows-x86")
# What of the Wine tests is skipped, and why, for the summary.
wine_skipped=
no_wine=$(no_wine_here)
if [ -n "$no_wine" ]; then
  wine_skipped="the Windows programs under Wine (ctest labels wine and wine32; the installers, in scripts/test-package.sh; as root, Wine as a user who is not): $no_wine"
  echo "test: skipping $wine_skipped"
  windows_builds=(-DDIAMOND_WINDOWS_BUILD_DIR= -DDIAMOND_WINDOWS_X86_BUILD_DIR=)
else
  # 32-bit Wine needs root once (a tree, maybe an emulator); without a way to
  # root (status 3) every other test still runs. In the foreground where it
  # may ask for sudo's password on the terminal.
  wine32_step=(step)
  [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null || wine32_step=()
  "${wine32_step[@]}" scripts/setup-wine32.sh || { status=$?; [ $status -eq 3 ] || exit $status
    wine_skipped="the i686 build under 32-bit Wine (ctest label wine32): it needs root once, see above"
    echo "test: skipping $wine_skipped"; }
fi
# The README's commands from nothing, as root: they mostly wait on downloads
# and builds in roots of their own, so they run beside everything else, and
# what they said comes at the end.
from_nothing_skipped=
if [ "$(id -u)" -eq 0 ]; then
  # A job in the background ignores Ctrl+C, so this script's traps end it;
  # and it ends when this script does, even killed outright.
  setpriv --pdeathsig TERM scripts/test-from-nothing.sh > build/test-from-nothing.log 2>&1 &
  from_nothing=$!
else
  from_nothing_skipped="the README's commands in fresh Debian roots (scripts/test-from-nothing.sh): they need root"
  echo "test: skipping $from_nothing_skipped"
fi
step scripts/test-windows.sh
# The page, for the browser tests (label web).
step cmake --preset web
step cmake --build --preset web

step cmake --preset ci "${windows_builds[@]}" -DDIAMOND_WEB_BUILD_DIR="$PWD/build/web"
step cmake --build --preset ci
# What a test did again for a fault of Wine or WebKitGTK alone, for the summary.
again=()
step ctest --preset ci --parallel "$jobs" --label-exclude wine32
mapfile -t -O ${#again[@]} again < <(started_again build/ci)
# The 32-bit target under 32-bit Wine, on its own and in full, so that the
# cases it skips here show with their reasons.
[ -n "$wine_skipped" ] || step ctest --preset ci --label-regex wine32 --verbose
[ -n "$wine_skipped" ] || mapfile -t -O ${#again[@]} again < <(started_again build/ci)
# The .deb's own tests run in its build by sbuild, as root (below); as a user,
# in the package check's first build. The page's checker is the one just
# built, not built again.
deb_options=()
[ "$(id -u)" -eq 0 ] || deb_options=(DEB_BUILD_OPTIONS=)
step env "${deb_options[@]}" scripts/test-package.sh --checker build/ci/tests/platform/web/web_sample_check
# As root: the scripts' and Wine's way for a user who is not.
[ "$(id -u)" -ne 0 ] || step scripts/test-unprivileged.sh

step scripts/lint.sh build/ci build/windows-x64 build/web

for sanitizer in asan tsan; do
  step cmake --preset "$sanitizer"
  step cmake --build --preset "$sanitizer"
  step ctest --preset "$sanitizer" --parallel "$jobs"
  mapfile -t -O ${#again[@]} again < <(started_again "build/$sanitizer")
done
# As root: the Debian source package built by sbuild in a clean root of this
# machine's release and architecture, and its autopkgtest there.
debian_skipped="the Debian source package in a clean root (scripts/test-debian.sh): it needs root"
if [ "$(id -u)" -eq 0 ]; then step scripts/test-debian.sh; debian_skipped=; else echo "test: skipping $debian_skipped"; fi
if [ -n "$from_nothing" ]; then
  status=0
  wait "$from_nothing" || status=$?
  from_nothing=
  cat build/test-from-nothing.log
  [ $status -eq 0 ] || { echo "test: the README's commands from nothing failed (status $status)" >&2; exit $status; }
fi
if [ ${#again[@]} -gt 0 ]; then
  echo "test: all passed; started again for a fault of the tool alone (each said why):"
  printf '%s\n' "${again[@]}"
fi
[ -z "$wine_skipped" ] || echo "test: all passed, but skipped $wine_skipped"
[ -z "$from_nothing_skipped" ] || echo "test: all passed, but skipped $from_nothing_skipped"
[ -z "$debian_skipped" ] || echo "test: all passed, but skipped $debian_skipped"
