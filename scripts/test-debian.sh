#!/usr/bin/env bash
# The Debian source package built and tested the way Debian does it, as root:
# - the source package, made by scripts/make-deb.sh from the tree as it
#   stands;
# - built with sbuild in a clean root (--chroot-mode=unshare), a tarball that
#   mmdebstrap --variant=buildd makes once from the machine's package sources
#   and keeps in build/debian-roots/RELEASE-ARCH.tar; the build runs the
#   package's own tests (dh_auto_test);
# - lintian --pedantic on the source package and the binary ones, in a root
#   of the release (its own lintian), failing on any error or warning;
# - autopkgtest (debian/tests) on the built packages in a clean root of the
#   same tarball (autopkgtest-virt-unshare);
# - with --check-reproducible, built a second time in another folder, and the
#   .debs of both builds compared byte for byte.
# For another architecture (arm64 on an x86-64 machine) the roots run under
# qemu-user, registered with binfmt_misc until the next reboot.
# Everything it makes lies in build/debian-test/RELEASE-ARCH (kept: the
# packages, logs and the autopkgtest's output) and build/debian-roots. Each
# step runs in a mount and a process namespace of its own, so a killed run
# leaves no mount and no process; sbuild and autopkgtest's user namespaces
# take their subordinate ids from an /etc/subuid that exists in that mount
# namespace alone.
# shellcheck disable=SC2317  # functions called by traps and by name
# The whole script is one block, read before it runs: a change to this file
# while it runs does not reach the running script.
{
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/test-debian.sh [--release bookworm|trixie] [--arch amd64|arm64] [--check-reproducible]
                             [--deb-to FOLDER]   (as root)
Builds the Debian source package with sbuild in a clean root of the release
and architecture (default: this machine's), checks it with lintian and runs
its autopkgtest there. --check-reproducible builds it twice and compares the
.debs. --deb-to FOLDER: build only (the package's own tests included) and
copy the .deb into FOLDER."
. scripts/lib/usage.sh
. scripts/lib/isolated.sh
. scripts/lib/apt-sources.sh
. scripts/lib/trees.sh
. scripts/lib/lintian.sh
as_root=()  # for apt-sources.sh and trees.sh: this script runs as root

release=
arch=
reproducible=
deb_to=
while [ $# -gt 0 ]; do
  case $1 in
    --release | --arch | --deb-to)
      [ $# -ge 2 ] || usage_exit "$1"
      case $1 in
        --release) release=$2 ;;
        --arch) arch=$2 ;;
        --deb-to) deb_to=$(realpath -m "$2") ;;
      esac
      shift 2 ;;
    --check-reproducible) reproducible=1; shift ;;
    *) usage_exit "$1" ;;
  esac
done
machine_release=$(. /etc/os-release && echo "$VERSION_CODENAME")
machine_arch=$(dpkg --print-architecture)
release=${release:-$machine_release}
arch=${arch:-$machine_arch}
case $release in bookworm | trixie) ;; *) usage_exit "--release $release" ;; esac
case $arch in amd64 | arm64) ;; *) usage_exit "--arch $arch" ;; esac
[ "$(id -u)" -eq 0 ] || { echo "test-debian: runs as root: it makes Debian roots and enters them" >&2; exit 2; }
[ -f debian/changelog ] || { echo "test-debian: there is no debian/ folder in $PWD" >&2; exit 1; }

scripts/install-deps.sh debian
[ "$arch" = "$machine_arch" ] || scripts/install-deps.sh emulator

clone=$PWD
owner=$(stat -c %u:%g .)
roots=$clone/build/debian-roots
work=$clone/build/debian-test/$release-$arch
scratch=$work/scratch     # what goes at the end
tarball=$roots/$release-$arch.tar
# Lintian reads the packages, it does not run them: it runs in a root of the
# machine's own architecture, never under emulation.
lintian_tarball=$roots/$release-$machine_arch.tar
source_name=$(dpkg-parsechangelog -l debian/changelog -S Source)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
# The .changes names the changelog's distribution, as a build for the archive
# does; the root alone says which release the package is built on.
distribution=$(dpkg-parsechangelog -l debian/changelog -S Distribution)
inside=   # the process that holds the current step's namespaces
making=   # the root's tarball being made
unpack=   # where sbuild and autopkgtest unpack their roots

# --- Clean-up ------------------------------------------------------------------

end() {
  stop_inside
  remove_tree "$scratch" || true
  [ -z "$unpack" ] || [ "$unpack" = "$scratch" ] || remove_tree "$unpack" || true
  [ -z "$making" ] || remove_tree "$making" || true
  # This run's own folder alone: another may be building beside it.
  hand_over "$work" "$owner" 2>/dev/null || true
  chown "$owner" "$clone/build/debian-test" "$roots" "$roots"/*.tar 2>/dev/null || true
}
trap end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each step is bounded by a time only a hang reaches: an hour natively, four
# under emulation (sbuild of arm64 took 83 minutes on 8 busy cores).
if [ "$arch" = "$machine_arch" ]; then bound=3600; else bound=14400; fi

# in_step NAME COMMAND...: runs COMMAND as a step in namespaces of its own
# (scripts/lib/isolated.sh), which end with it and with this script, with
# /etc/subuid and /etc/subgid giving root a range of ids for user namespaces
# there alone (an overlay on /etc whose upper layer lies in scratch), its
# temporary files in scratch. Its status; NAME is named if it hangs.
in_step() {
  local name=$1
  shift
  # shellcheck disable=SC2016  # the inner shell expands it
  isolated "$bound" "$name" env TMPDIR="$scratch/tmp" sh -c 'set -e
      mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0/upper,workdir=$0/work" /etc
      exec "$@"' "$scratch/etc" "$@"
}

# timed NAME COMMAND...: runs COMMAND and says how long it took; its status.
timed() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "time: $name: $((SECONDS - start)) s (status $status)"
  return "$status"
}

remove_tree "$scratch"
mkdir -p "$roots" "$work" "$scratch/tmp" "$scratch/etc/upper" "$scratch/etc/work"
# Ids no user of this machine has: above those of /etc/login.defs. Root in
# those namespaces is the first of them.
first_subid=1000000
for ids in subuid subgid; do
  { grep -v '^root:' "/etc/$ids" 2>/dev/null || true; echo "root:$first_subid:65536"; } >"$scratch/etc/upper/$ids"
done
# sbuild and autopkgtest unpack their roots as root of their user
# namespaces, an id of no user here: in scratch, unless the clone lies where
# others cannot go (root's home); then in a folder of their own under
# /var/tmp, removed at the end.
unpack=$scratch
if ! setpriv --reuid="$first_subid" --regid="$first_subid" --clear-groups test -x "$scratch"; then
  unpack=$(mktemp -d /var/tmp/diamond-debian.XXXXXX)
  chmod 0755 "$unpack"
fi

# --- The emulator ------------------------------------------------------------------

# Another architecture's programs run under qemu-user, registered with
# binfmt_misc as the emulator's package describes it (F: the kernel opens the
# emulator at once, so it is found from inside any root).
if [ "$arch" != "$machine_arch" ] && ! arch-test "$arch" >/dev/null 2>&1; then
  binfmt=/proc/sys/fs/binfmt_misc
  qemu_name=$(case $arch in arm64) echo aarch64 ;; esac)
  echo "test-debian: this machine runs no $arch programs; registering qemu-user for them"
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  [ -e "$binfmt/qemu-$qemu_name" ] ||
    grep -v '^#' "/usr/lib/binfmt.d/qemu-$qemu_name.conf" >"$binfmt/register"
  arch-test "$arch" || { echo "test-debian: $arch programs still do not run" >&2; exit 1; }
fi

# --- The roots ---------------------------------------------------------------

# make_root RELEASE ARCH: the tarball of a minimal root for building
# packages (mmdebstrap --variant=buildd), unless it is there.
make_root() {
  local tar=$roots/$1-$2.tar
  [ -s "$tar" ] && return 0
  find_apt_sources "$1" || return
  echo "test-debian: making a clean $1 $2 root in $tar"
  local lines=() source
  for source in "${sources[@]}"; do lines+=("deb $source main"); done
  making=$roots/$1-$2.part.tar
  in_step mmdebstrap env ${http_proxy:+http_proxy="$http_proxy"} \
    mmdebstrap --quiet --variant=buildd --format=tar --arch="$2" "$1" "$making" "${lines[@]}" \
    >"$work/root-$1-$2.log" 2>&1 || { tail -n 30 "$work/root-$1-$2.log"; return 1; }
  mv "$making" "$tar"
  making=
}
timed "the $release $arch root" make_root "$release" "$arch"
[ "$lintian_tarball" = "$tarball" ] || timed "the $release $machine_arch root" make_root "$release" "$machine_arch"

# --- The source package ------------------------------------------------------

make_source() { scripts/make-deb.sh --source-only "$work/source" >/dev/null; }
timed "the source package" make_source
dsc=$work/source/${source_name}_$version.dsc
echo "test-debian: source package $dsc"

# --- The build -----------------------------------------------------------------

# build_in FOLDER: builds the source package with sbuild into FOLDER.
build_in() {
  local status=0
  remove_tree "$1"
  mkdir -p "$1"
  # sbuild reads no one's ~/.sbuildrc, keeps its log with the packages and
  # unpacks its root in scratch, in a folder its namespace's root may empty.
  mkdir -p "$unpack/sbuild"
  chown "$first_subid:$first_subid" "$unpack/sbuild"
  cat >"$scratch/sbuildrc" <<EOF
\$log_dir = '$1';
\$unshare_tmpdir_template = '$unpack/sbuild/root.XXXXXXXXXX';
1;
EOF
  in_step sbuild env SBUILD_CONFIG="$scratch/sbuildrc" sbuild --chroot-mode=unshare --chroot="$tarball" \
    --dist="$distribution" --arch="$arch" --build-dir="$1" --jobs="$(nproc)" \
    --no-run-lintian --no-run-piuparts --no-run-autopkgtest --no-source-only-changes \
    "$dsc" >"$1/sbuild.out" 2>&1 || status=$?
  local log=$1/${source_name}_${version}_$arch.build
  [ "$status" -eq 0 ] ||
    { echo "test-debian: sbuild failed; the end of its log, $log:"; tail -n 40 "$log" "$1/sbuild.out"; return 1; }
  grep -E '^(Status|Install-Time|Build-Time|Package-Time):' "$log" | xargs echo " " || true
}
timed "sbuild $release $arch" build_in "$work/build"
mapfile -t debs < <(cd "$work/build" && ls ./*.deb)
changes=$work/build/${source_name}_${version}_$arch.changes
echo "test-debian: built ${debs[*]#./}"

if [ -n "$deb_to" ]; then
  mkdir -p "$deb_to"
  deb=${source_name}_${version}_$arch.deb
  cp "$work/build/$deb" "$deb_to/"
  chown "$(stat -c %u:%g "$deb_to")" "$deb_to/$deb"
  echo "test-debian: $deb_to/$deb"
  exit 0
fi

# --- lintian -------------------------------------------------------------------

# in_root NAME TARBALL COMMAND: runs the shell command COMMAND as root in a
# fresh copy of TARBALL, with what a root needs (scripts/lib/enter-root: a
# few devices, not the machine's /dev) and the work folder at /work; its
# status.
in_root() {
  local root=$scratch/root status=0
  remove_tree "$root"
  mkdir "$root"
  tar -C "$root" --numeric-owner -xpf "$2"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # Without TMPDIR, a folder of this machine.
  in_step "$1" env -u TMPDIR scripts/lib/enter-root "$root" --bind "$work" /work sh -c "$3" || status=$?
  remove_tree "$root" || status=1
  return "$status"
}
# Lintian's findings and, for scripts/lib/lintian.sh, what AppStream's
# validator of the release says of the package's metadata.
run_lintian() {
  local status=0 findings
  in_root lintian "$lintian_tarball" "apt-get -q update >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q install -y --no-install-recommends \
      lintian appstream >/dev/null &&
    lintian --version && cd /work &&
    { lintian --allow-root --pedantic --display-info source/${dsc##*/} build/${changes##*/}
      [ \$? -le 1 ]; } &&
    dpkg-deb --extract build/${source_name}_${version}_$arch.deb /tmp/package &&
    { appstreamcli validate --no-net /tmp/package/usr/share/metainfo/*.xml >appstream.log 2>&1 || true; }" \
    >"$work/lintian.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/lintian.log"
  [ "$status" -eq 0 ] || return "$status"
  findings=$(grep -E '^[EW]: ' "$work/lintian.log" | lintian_findings "$(cat "$work/appstream.log")")
  [ -z "$findings" ] || { printf 'test-debian: lintian: %s\n' "$findings" >&2; return 1; }
}
timed "lintian ($release)" run_lintian ||
  { echo "test-debian: lintian found errors or warnings (above)" >&2; exit 1; }

# --- autopkgtest -------------------------------------------------------------------

# The root's package lists are left empty by mmdebstrap: apt reads them first.
# autopkgtest ends a command of the testbed that outlasts its timeout with
# SIGTERM, but autopkgtest-virt-unshare makes each command the first process
# of a process namespace of its own. Under qemu-user that command never ends:
# qemu, dying of the signal, sends it to itself again to die of it for real,
# the kernel drops that signal for a namespace's first process, and qemu
# waits for it in sigsuspend for ever, autopkgtest waiting for qemu. So under
# emulation autopkgtest's timeouts, set for a machine's own speed, are ten
# times longer: its apt-get --simulate, given 100 s, took up to 41 s on two
# cores of a busy machine, and more on a busier one. And the whole step has
# the bound of every step, past which its process namespace, the testbed's
# with it, goes: a command that hangs then fails the run instead of holding it.
autopkgtest_timeouts=()
[ "$arch" = "$machine_arch" ] || autopkgtest_timeouts=(--timeout-factor=10)
run_autopkgtest() {
  local status=0
  remove_tree "$work/autopkgtest"
  # Not in a subshell: the namespaces' process must be this script's child,
  # for a signal to end it.
  in_step autopkgtest autopkgtest "${autopkgtest_timeouts[@]}" --setup-commands="apt-get -q update" \
    --output-dir="$work/autopkgtest" "${debs[@]/#./$work/build}" "$dsc" -- \
    unshare --release "$release" --arch "$arch" --tarball "$tarball" --unpack-dir "$unpack/autopkgtest-root" \
    >"$work/autopkgtest.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "test-debian: autopkgtest failed (status $status); the end of $work/autopkgtest.log:"
    tail -n 40 "$work/autopkgtest.log"
  fi
  sed -n '/@@@@ summary$/,$p' "$work/autopkgtest.log" | sed 's/^/  /'
  return "$status"
}
timed "autopkgtest $release $arch" run_autopkgtest

# --- A second build ------------------------------------------------------------

if [ -n "$reproducible" ]; then
  timed "sbuild $release $arch, again" build_in "$work/build-again"
  differ=()
  for deb in "${debs[@]}"; do
    cmp -s "$work/build/$deb" "$work/build-again/$deb" || differ+=("${deb#./}")
  done
  [ ${#differ[@]} -eq 0 ] ||
    { echo "test-debian: the two builds differ: ${differ[*]} (in $work/build and $work/build-again)" >&2; exit 1; }
  echo "test-debian: reproducible: both builds made the same ${debs[*]#./}, byte for byte"
fi
echo "test-debian: passed for $release $arch"
exit
}
