#!/usr/bin/env bash
# Builds the Debian source package of the tree as it stands (uncommitted
# changes included, without what git ignores) with dpkg-buildpackage, and
# the binary package from that source package, into FOLDER:
# diamond_VERSION.dsc and diamond_VERSION.tar.xz, diamond_VERSION_ARCH.deb
# and its debug symbols, diamond-dbgsym_VERSION_ARCH.deb. Its work lies in
# FOLDER/work, left there to be looked at. Every time inside them is
# debian/changelog's, as in any build of the source package by Debian's tools.
usage="usage: scripts/make-deb.sh [--source-only] FOLDER
  --source-only  the source package only (.dsc and .tar.xz)"
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/usage.sh"
. "$root/scripts/lib/tree-files.sh"

source_only=false
folder=
for argument in "$@"; do
  case $argument in
    --source-only) source_only=true ;;
    -*) usage_exit "$argument" ;;
    *) [ -z "$folder" ] || usage_exit "$argument"; folder=$argument ;;
  esac
done
[ -n "$folder" ] || { printf '%s\n' "$usage" >&2; exit 2; }
folder="$(realpath -m "$folder")"

# dpkg-buildpackage dates everything from debian/changelog, as Debian's
# builders of the source package do, unless told otherwise.
unset SOURCE_DATE_EPOCH
export LC_ALL=C TZ=UTC
umask 022

version="$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)"
# The version is CMakeLists.txt's too (the Windows packages, the manual
# pages): a release changes both.
cmake_version="$(sed -n 's/^project(diamond VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$cmake_version" ] ||
  { echo "make-deb: debian/changelog is at $version, CMakeLists.txt at $cmake_version: make them agree" >&2; exit 1; }
work="$folder/work"
rm -rf "$work"
mkdir -p "$work/source/diamond-$version" "$work/binary"

# The source tree, its files' modes made the same whoever checked it out,
# and their times now: dpkg-source dates each file no later than the
# changelog, so all of them get the changelog's time.
tree_files "$root" | tar -C "$root" --null -T - -cf - --mode='u=rwX,go=rX' |
  tar -C "$work/source/diamond-$version" -xf - --no-same-owner --touch
echo "make-deb: the source package"
(cd "$work/source/diamond-$version" && dpkg-buildpackage --build=source -us -uc --no-check-builddeps) \
  >"$work/source.log" 2>&1 || { cat "$work/source.log" >&2; echo "make-deb: the source package failed" >&2; exit 1; }
dsc="diamond_$version.dsc"
tarball="diamond_$version.tar.xz"
cp "$work/source/$dsc" "$work/source/$tarball" "$folder/"
$source_only && exit 0

# The binary package is built from the source package, unpacked afresh.
# Without its tests (the nocheck option) the build needs none of their
# packages: the nocheck profile tells dpkg-buildpackage's check of the build
# dependencies so.
profiles=${DEB_BUILD_PROFILES:-}
case " ${DEB_BUILD_OPTIONS:-} " in
  *" nocheck "*)
    profiles="${profiles:+$profiles }nocheck"
    echo "make-deb: the binary package, built from the source package, without its tests (nocheck)" ;;
  *) echo "make-deb: the binary package, built from the source package, its tests run" ;;
esac
dpkg-source --no-check -x "$folder/$dsc" "$work/binary/diamond-$version" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; echo "make-deb: the source package did not unpack" >&2; exit 1; }
(cd "$work/binary/diamond-$version" && DEB_BUILD_PROFILES=$profiles dpkg-buildpackage --build=binary -us -uc -jauto) \
  >"$work/binary.log" 2>&1 || { cat "$work/binary.log" >&2; echo "make-deb: the binary package failed" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
cp "$work/binary/diamond_${version}_$arch.deb" "$work/binary/diamond-dbgsym_${version}_$arch.deb" "$folder/"
