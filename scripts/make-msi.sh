#!/usr/bin/env bash
# Builds the Windows installer of diamond with msitools' wixl from
# packaging/windows/diamond.wxs: ARCH x64 or x86, the version it installs as,
# STAGE the folder holding diamond.exe, README.txt and LICENSE.txt (as in
# the zip), ICON
# the program's .ico. The same inputs give the same bytes, with every time
# in it SOURCE_DATE_EPOCH's (or, without it, the last commit's).
#   scripts/make-msi.sh ARCH VERSION STAGE ICON OUTPUT.msi
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/usage.sh"
usage="usage: scripts/make-msi.sh ARCH VERSION STAGE ICON OUTPUT.msi
Builds the Windows installer for ARCH (x64 or x86) of that VERSION from the
folder STAGE (diamond.exe, README.txt, LICENSE.txt) and the icon ICON."
for argument in "$@"; do
  case $argument in -*) usage_exit "$argument" ;; esac
done
[ $# -eq 5 ] || { printf '%s\n' "$usage" >&2; exit 2; }
arch=$1 version=$2 stage=$(realpath "$3") icon=$(realpath "$4") output=$(realpath -m "$5")
case "$arch" in
  x64) template=x64 ;;
  x86) template=Intel ;;
  *) echo "make-msi: ARCH is x64 or x86, not '$arch'" >&2; exit 2 ;;
esac
wxs="$root/packaging/windows/diamond.wxs"
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

# The product code is new for each version and architecture, as a major
# upgrade needs, and the package code for each package; both derived from
# the upgrade code rather than drawn at random, so a build can be repeated.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$wxs")
code() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
  "$upgrade_code" "$1 $arch $version"; }
product_code=$(code product)
package_code=$(code package)

# wixl (0.101) reads the clock for the summary's times and the storage's:
# it runs at a stopped clock, SOURCE_DATE_EPOCH's (libfaketime). It also
# leaves File.Version empty, which makes Windows Installer treat diamond.exe
# as unversioned, and draws the package code at random: msibuild sets both.
# (faketime -f: an absolute time in that form is a clock that does not run;
# without -f it would start there and run on, and a slow build would differ.)
at_epoch=(env TZ=UTC faketime -f "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')")
exe_version=$(printf '%s.0.0.0' "$version" | cut -d. -f1-4)
# wixl finds files by names relative to its working directory only: they
# are gathered in a folder of their own beside the output, times kept.
work=$(mktemp -d "$output.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -p "$stage/diamond.exe" "$stage/README.txt" "$stage/LICENSE.txt" "$work/"
cp -p "$icon" "$work/diamond.ico"
(cd "$work" && "${at_epoch[@]}" wixl --arch "$arch" -D Arch="$arch" -D Version="$version" \
  -D ProductCode="$product_code" -o diamond.msi "$wxs")
partial="$work/diamond.msi"
"${at_epoch[@]}" msibuild "$partial" \
  -q "UPDATE File SET Version = '$exe_version' WHERE File = 'diamond.exe'" \
  -s "diamond $version" "the diamond developers" "$template;1033" "{$package_code}"
mv "$partial" "$output"
