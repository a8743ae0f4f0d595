#!/usr/bin/env bash
# Makes 32-bit Wine available to the tests of the i686 diamond.exe, changing
# as little of this machine as it can:
# - Debian's 32-bit Wine goes into a folder of its own, build/wine32 (a
#   minimal Debian tree with i386 as a foreign architecture), not onto the
#   machine: the machine keeps its packages and architectures as they are.
#   scripts/wine32 runs a program with that tree laid under /usr in a private
#   mount namespace, beside this machine's 64-bit Wine, as Debian's wine32
#   and wine64 packages sit together.
# - Where the kernel cannot run 32-bit x86 programs itself, qemu-user runs
#   them: the emulator is installed (qemu-user-static) and registered for
#   i386 programs with binfmt_misc until the next reboot. A kernel that runs
#   them itself is left alone.
# - The tree belongs to whoever owns this folder, as the rest of build/ does,
#   so that user can remove it: rm -rf build/wine32.
# Installs only what is missing; safe to run again. Needs root, or sudo, only
# for what it must install, make or register; with the tree in place and the
# emulator registered (or not needed) it needs neither. Where it needs root
# and has no way to it, it says what is missing and how to make it as root,
# and ends with status 3. On a machine where Wine cannot run Windows
# programs (arm64) it says so and ends with status 4, making nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage="usage: scripts/setup-wine32.sh
Makes 32-bit Wine, of the machine's 64-bit Wine's version, in build/wine32 for
the tests of the i686 build (with sudo when not root, only for what it must
make), registering an emulator where the kernel runs no 32-bit x86 programs."
[ $# -eq 0 ] || usage_exit "$1"
. scripts/lib/wine-here.sh
no_wine=$(no_wine_here)
[ -z "$no_wine" ] || { echo "wine32: nothing to set up: $no_wine" >&2; exit 4; }
root=$PWD/build/wine32
owner=$(stat -c %u:%g .)
mkdir -p build
. scripts/lib/as-root.sh
. scripts/lib/apt-sources.sh
. scripts/lib/trees.sh
. scripts/lib/isolated.sh
as_root=()

# needs_root WHAT: sets as_root for WHAT, which needs root; ends the script
# (status 3) where root is not to be had. sudo is not even asked before.
needs_root() {
  find_root_command && return 0
  echo "wine32: $1 needs root, and sudo cannot be used here; as root, run: $PWD/scripts/setup-wine32.sh" >&2
  exit 3
}

# The 32-bit Wine must be the very version of the 64-bit one: they share
# one wineserver.
scripts/install-deps.sh wine32
wine_version=$(dpkg-query -W -f='${Version}' wine64)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The tree counts only once it is whole: it is made, or brought to another
# version of Wine, under another name, and renamed at the end. A run broken
# off leaves no tree under the name, and the next one starts over.
part=$root.part
# Each step in namespaces of its own (scripts/lib/isolated.sh), bounded by
# an hour, which only a hang takes.
bound=3600
inside=

# Runs a command in the tree being made, with what a root needs
# (scripts/lib/enter-root).
in_tree() {
  isolated "$bound" "$1 in $part" scripts/lib/enter-root "$part" "$@"
}

# The version of Wine in a tree, read from its package database as it is,
# without root; nothing where it has none.
tree_wine_version() {
  dpkg-query --admindir="$1/var/lib/dpkg" -W -f='${Version}' wine32:i386 2>/dev/null || true
}

if [ ! -d "$root" ] || [ "$(tree_wine_version "$root")" != "$wine_version" ]; then
  needs_root "making the 32-bit Wine's tree in $root"
  # Whatever ends this run before the rename, the tree being made goes with
  # its steps, at once.
  # shellcheck disable=SC2317  # run by the trap
  end_part() { stop_inside; remove_tree "$part" || true; }
  trap end_part EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # The tree's packages come from where the machine's come.
  find_apt_sources "$codename" || exit 1
  remove_tree "$part"
  # A whole tree of another Wine keeps its packages and is brought up to
  # this one; one with no package database (half-made by an earlier
  # version of this script) goes.
  if [ -d "$root" ] && [ -n "$(tree_wine_version "$root")" ]; then
    unmounted "$root"
    "${as_root[@]}" mv "$root" "$part"
  else
    remove_tree "$root"
    echo "wine32: making a minimal Debian $codename tree in $root"
    isolated "$bound" debootstrap env ${http_proxy:+http_proxy="$http_proxy"} \
      debootstrap --variant=minbase "$codename" "$part" "$mirror" >/dev/null
  fi
  write_apt_sources "$part"

  echo "wine32: installing Wine $wine_version for i386 into $root"
  in_tree dpkg --add-architecture i386
  in_tree apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
  # The X libraries are those that 32-bit Wine loads when it has a display.
  in_tree env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 --no-install-recommends \
    "wine32:i386=$wine_version" "wine32-preloader:i386=$wine_version" libxrender1:i386 libxrandr2:i386 \
    libxi6:i386 libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386 \
    libxxf86vm1:i386 >/dev/null
  in_tree apt-get clean
  # Handed to the owner of the clone, every folder writable by it, so that
  # user can read it and remove it like the rest of build/.
  hand_over "$part" "$owner"
  "${as_root[@]}" mv "$part" "$root"
  trap - EXIT INT TERM
fi

# Whether this kernel runs i386 programs, by itself or through an emulator
# registered before: the tree's dynamic loader can show its version.
runs_i386() {
  "$root/usr/lib/i386-linux-gnu/ld-linux.so.2" --version 2>/dev/null | grep -q '^ld.so '
}

binfmt=/proc/sys/fs/binfmt_misc
if ! runs_i386; then
  echo "wine32: this kernel runs no 32-bit x86 programs; registering qemu-user for them"
  needs_root "registering the emulator for 32-bit x86 programs"
  scripts/install-deps.sh emulator
  [ -e "$binfmt/register" ] || "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
  # ELF, 32-bit, little-endian, executable or shared object, machine 3 (i386).
  # F: the kernel opens the emulator now, so it is found from any namespace.
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
    "${as_root[@]}" tee "$binfmt/register" >/dev/null
  runs_i386 || { echo "wine32: i386 programs still do not run" >&2; exit 1; }
fi

# Wine's preloader reserves the address space that Windows programs expect
# before anything else can take it. Its first segment sits at 0x08048000, far
# below the rest at 0x7d400000, and the emulator reserves the whole span
# between them, over the place where Wine's ntdll must go. Moved next to the
# rest, to 0x7d3ff000, the span is four pages. Only the tree's copy changes,
# and only where the emulator runs it.
if grep -qs '^interpreter .*qemu-i386' "$binfmt"/*; then
  preloader=$root/usr/lib/wine/wine-preloader.static
  phoff=$(od -An -tu4 -j28 -N4 "$preloader" | tr -d ' ')
  first_segment=$(od -An -tx4 -j$((phoff + 8)) -N4 "$preloader" | tr -d ' ')
  case "$first_segment" in
    7d3ff000) ;;
    08048000)
      echo "wine32: moving the first segment of Wine's preloader for the emulator"
      [ -w "$preloader" ] || needs_root "changing $preloader"
      as_owner=()
      [ -w "$preloader" ] || as_owner=("${as_root[@]}")
      printf '\x00\xf0\x3f\x7d\x00\xf0\x3f\x7d' |
        "${as_owner[@]}" dd of="$preloader" bs=1 seek=$((phoff + 8)) conv=notrunc status=none ;;
    *) echo "wine32: Wine's preloader starts at 0x$first_segment, not where expected" >&2; exit 1 ;;
  esac
fi
echo "wine32: ready ($root)"
