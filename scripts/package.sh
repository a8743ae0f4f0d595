#!/usr/bin/env bash
# Builds what is shipped into dist/ (or the folder given): the Debian source
# package diamond_VERSION.dsc and diamond_VERSION.tar.xz, and the binary
# package built from it with Debian's tools, diamond_VERSION_ARCH.deb
# (scripts/make-deb.sh); for Windows diamond-VERSION-win32.zip (i686) and
# diamond-VERSION-win64.zip (x86-64), each with diamond.exe, README.txt and
# LICENSE.txt, and beside each its installer, diamond-VERSION-win32.msi and
# -win64.msi (scripts/make-msi.sh); and the page, diamond-VERSION-web.zip:
# its index.html, which plays on its own, and beside it what installs it and
# keeps it offline where it is served (manifest.webmanifest, icon-192.png,
# icon-512.png, sw.js), LICENSE.txt, the policy a host sends (_headers) and
# each text file's compressed copies, FILE.br and FILE.gz, as the build
# makes them.
usage="usage: scripts/package.sh [--check] [--arch arm64] [FOLDER]
Builds the Debian, Windows and web packages into FOLDER (dist/ by default).
  --check       then builds them all again from a copy of the tree in another
                folder (the .deb without its tests), and fails unless every
                file comes out byte for byte the same
  --arch arm64  also the .deb for arm64, built by sbuild in a clean arm64 root
                under emulation (scripts/test-debian.sh; needs root or sudo)
The .deb's own tests run in its build when DEB_BUILD_OPTIONS is set without
nocheck (DEB_BUILD_OPTIONS='' scripts/package.sh); scripts/test-debian.sh runs
them in a clean root."
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/usage.sh"
. "$root/scripts/lib/tree-files.sh"
check=false
folder=
other_arch=
for argument in "$@"; do
  [ "$other_arch" != next ] || { other_arch=$argument; continue; }
  case $argument in
    --check) check=true ;;
    --arch) other_arch=next ;;
    -*) usage_exit "$argument" ;;
    *) [ -z "$folder" ] || usage_exit "$argument"; folder=$argument ;;
  esac
done
case $other_arch in "" | arm64) ;; *) usage_exit "--arch ${other_arch/next/}" ;; esac
# The machine's own architecture's .deb is built anyway, once.
if [ "$other_arch" = "$(dpkg --print-architecture)" ]; then
  echo "package: $other_arch is this machine's own architecture: its .deb is built as always"
  other_arch=
fi
dist="$(realpath -m "${folder:-$root/dist}")"

# The .deb's own tests run where it is built as Debian builds it, in a clean
# root (scripts/test-debian.sh, which the test command runs): here they are
# left out, unless DEB_BUILD_OPTIONS, set (even empty), says otherwise.
deb_options=${DEB_BUILD_OPTIONS-nocheck}
deb_tests() { case " $deb_options " in *" nocheck "*) return 1 ;; esac; }
"$root/scripts/install-deps.sh" package
! deb_tests || "$root/scripts/install-deps.sh" package-tests

# Every time stamp inside the Windows and web packages is the last commit's,
# so two builds of one commit agree (the Debian package's are
# debian/changelog's). A copy of the tree made by --check has no .git and gets
# it from its caller.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
# zip writes local times, sort orders by locale: pin both.
export TZ=UTC LC_ALL=C
umask 022

# A clean Release build of the shipped files; extra arguments go to cmake.
build() {
  local folder="$1"
  shift
  rm -rf "$folder"
  cmake -S "$root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DDIAMOND_PACKAGING=ON -DDIAMOND_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$folder"
}

mkdir -p "$dist"
rm -f "$dist"/diamond_*.{deb,dsc,tar.xz} "$dist"/diamond-*-win{32,64}.{zip,msi} "$dist"/diamond-*-web.zip

echo "package: the Debian source package, and the binary package built from it"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)"
debian="$root/build/package-debian"
DEB_BUILD_OPTIONS=$deb_options "$root/scripts/make-deb.sh" "$debian"
deb="diamond_${version}_$(dpkg --print-architecture).deb"
shipped=("diamond_$version.dsc" "diamond_$version.tar.xz" "$deb")
for file in "${shipped[@]}"; do cp "$debian/$file" "$dist/"; done
if [ -n "$other_arch" ]; then
  echo "package: the binary package for $other_arch, built by sbuild in a clean $other_arch root"
  . "$root/scripts/lib/as-root.sh"
  find_root_command || { echo "package: --arch needs root, and sudo cannot be used here" >&2; exit 3; }
  "${as_root[@]}" "$root/scripts/test-debian.sh" --arch "$other_arch" --deb-to "$dist"
  shipped+=("diamond_${version}_$other_arch.deb")
fi

# The icon's maker, a native build of this tree, is built by the first
# Windows build and handed to the second (cmake/windows-icon.cmake).
icon_maker=()
for target in win32:i686:x86 win64:x86_64:x64; do
  IFS=: read -r name processor msi_arch <<<"$target"
  echo "package: the Windows zip and installer, $name"
  windows="$root/build/package-$name"
  build "$windows" --toolchain "$root/cmake/mingw-w64-$processor.cmake" "${icon_maker[@]}"
  icon_maker=(-DDIAMOND_ICON_MAKER="$windows/icon-maker/src/tools/diamond-icon")
  cmake --install "$windows" --prefix "$windows/stage" --strip >/dev/null
  # Fixed times, sorted entries, no extra fields (-X) and no folder entries
  # (-D): nothing of this build's moment or machine goes into the zip.
  touch -d "@$SOURCE_DATE_EPOCH" "$windows"/stage/*
  zip="diamond-$version-$name.zip"
  (cd "$windows/stage" && printf '%s\n' * | zip -X -D -q -9 "$dist/$zip" -@)
  msi="diamond-$version-$name.msi"
  "$root/scripts/make-msi.sh" "$msi_arch" "$version" "$windows/stage" "$windows/diamond.ico" "$dist/$msi"
  shipped+=("$zip" "$msi")
done

echo "package: the page"
web="$root/build/package-web"
# Built for size; the native builds' hardening means nothing to WebAssembly.
build "$web" --toolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DDIAMOND_PACKAGING=OFF
touch -d "@$SOURCE_DATE_EPOCH" "$web"/page/*
zip="diamond-$version-web.zip"
(cd "$web/page" && printf '%s\n' * | zip -X -D -q -9 "$dist/$zip" -@)
shipped+=("$zip")

if $check; then
  echo "package: building everything again elsewhere to compare"
  # Elsewhere, but in build/: a copy of the tree at another path.
  copy="$(mktemp -d "$root/build/package-copy-XXXXXX")"
  trap 'rm -rf "$copy"' EXIT
  tree_files "$root" | tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf - --one-top-level=tree
  # This one leaves the package's tests out (nocheck) whatever the first
  # did, and what it ships must still come out the same.
  copy_options=$deb_options
  ! deb_tests || copy_options="${deb_options:+$deb_options }nocheck"
  DEB_BUILD_OPTIONS=$copy_options \
    "$copy/tree/scripts/package.sh" ${other_arch:+--arch "$other_arch"} "$copy/dist"
  for file in "${shipped[@]}"; do
    cmp "$dist/$file" "$copy/dist/$file" ||
      { echo "package: $file differs between two builds" >&2; exit 1; }
  done
  echo "package: both builds gave the same bytes"
fi

echo "package: in $dist:"
(cd "$dist" && ls -l "${shipped[@]}")
