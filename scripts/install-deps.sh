#!/usr/bin/env bash
# Installs the Debian packages this project needs, each list what its command
# uses: `build` for building and running the program (scripts/run.sh, the
# default preset), `ci` for the ci preset's build and tests alone (the fast
# loop: no browser, Wine or cross-compiler), `web` for building the page
# (scripts/serve-web.sh), `package` for making the packages
# (scripts/package.sh), `package-tests`
# for the tests of the Debian package's build where it runs them, `test` for
# every test (the default), `bench` for the benchmarks, `browser` for playing the
# page in the three browser engines (Chromium, Firefox ESR, WebKitGTK) and
# checking it;
# `from-nothing` for scripts/test-from-nothing.sh; `wine32` and `emulator`
# for scripts/setup-wine32.sh (`emulator` also for other architectures'
# roots); `debian` for scripts/test-debian.sh.
# Installs only what is missing; needs root, or sudo. Without either it names
# what is missing and the command to run as root, and ends with status 3.
set -euo pipefail
# shellcheck source=scripts/lib/usage.sh
. "$(dirname "$0")/lib/usage.sh"
usage='usage: scripts/install-deps.sh [build|ci|test|bench|package|package-tests|web|browser|from-nothing|wine32|emulator|debian]
Installs the missing Debian packages of that list (by default test: what
every test needs), with sudo when not root.'
[ $# -le 1 ] || usage_exit "$2"
case ${1:-test} in
  build | test | bench | package | package-tests | web | browser | from-nothing | wine32 | emulator | debian) ;;
  *) usage_exit "$1" ;;
esac

build_packages=(cmake ninja-build g++ libx11-dev libgif-dev libpng-dev)
# The page: Debian's Emscripten builds it, brotli and gzip make the compressed
# copies of its text files a host serves; its tests drive Chromium and
# WebKitGTK (WebKitWebDriver, on an Xvfb of its own) through Selenium and
# Firefox ESR through its own WebDriver BiDi over a websocket, and read
# screenshots with PIL.
web_packages=(cmake ninja-build emscripten brotli gzip python3)
browser_packages=(chromium chromium-driver python3-selenium python3-pil
                  firefox-esr python3-websockets webkit2gtk-driver xvfb)
# The page's checkers come from npm into the build folder (tests/platform/web/tools);
# the Nu Html Checker runs on Java.
checker_packages=(npm default-jre-headless)
# git for the last commit's time; dpkg-dev and debhelper build the Debian
# package (scripts/make-deb.sh): with the build packages, and with
# package-tests where its build runs its tests, these are debian/control's
# Build-Depends, which dpkg-buildpackage checks, together with
# build-essential, which every Debian build assumes. wixl and msitools'
# msibuild make the Windows installers, at the clock faketime stops
# (scripts/make-msi.sh).
deb_test_packages=(libgtest-dev libxtst-dev openbox valgrind)
package_packages=("${build_packages[@]}" "${web_packages[@]}" git mingw-w64 g++-mingw-w64-i686
                  g++-mingw-w64-x86-64 build-essential dpkg-dev debhelper file zip wixl msitools faketime)
# The run from nothing (scripts/test-from-nothing.sh): debootstrap makes its
# Debian roots, git clones the tree into them, and from outside them Xvfb and
# xwininfo give one a display and Python fetches the page.
from_nothing_packages=(debootstrap git xvfb x11-utils python3)
# The tests: GoogleTest; Xvfb, xwininfo, the XTest extension and openbox for
# the window; valgrind; the linters.
# The packages' tests: lintian, unzip, file and objdump (with MinGW-w64) on the
# archives, mandoc and groff on the manual pages, giflib-tools to decode a GIF;
# the desktop entry's and AppStream's validators, GLib (through python3-gi) to
# find the entry, the hicolor theme, pngcheck and netpbm on the icons;
# icoutils' wrestool and icotool on the resources of diamond.exe, msitools'
# msiinfo on the installers' tables. Wine, where it can run the Windows
# programs (scripts/lib/wine-here.sh).
# shellcheck source=scripts/lib/wine-here.sh
. "$(dirname "$0")/lib/wine-here.sh"
wine_packages=()
[ -n "$(no_wine_here)" ] || wine_packages=(wine wine64)
test_packages=("${package_packages[@]}" "${deb_test_packages[@]}" xvfb x11-utils
               clang-tidy cppcheck shellcheck "${wine_packages[@]}"
               lintian unzip mandoc groff-base giflib-tools
               desktop-file-utils appstream python3-gi gir1.2-glib-2.0 hicolor-icon-theme pngcheck netpbm
               icoutils "${browser_packages[@]}" "${checker_packages[@]}" "${from_nothing_packages[@]}")
bench_packages=("${build_packages[@]}" libbenchmark-dev xvfb python3)
# The Debian source package built and tested as Debian does
# (scripts/test-debian.sh): dpkg-buildpackage and debhelper make it
# (scripts/make-deb.sh), mmdebstrap the clean roots,
# sbuild builds in them and autopkgtest tests there, both in user namespaces
# (newuidmap, newgidmap), trixie's sbuild bringing up the build's own
# network with ip (iproute2); arch-test tells which architectures run here.
debian_packages=(dpkg-dev debhelper git sbuild mmdebstrap autopkgtest uidmap iproute2 arch-test)
# The 32-bit Wine's tree is made with debootstrap and matches wine64's version.
wine32_packages=(wine64 debootstrap)
emulator_packages=(qemu-user-static)

case "${1:-test}" in
  build) wanted=("${build_packages[@]}") ;;
  # The tests GoogleTest runs, valgrind's, the window's on Xvfb and openbox.
  ci) wanted=("${build_packages[@]}" "${deb_test_packages[@]}" xvfb) ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  package-tests) wanted=("${deb_test_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  browser) wanted=("${web_packages[@]}" "${browser_packages[@]}" "${checker_packages[@]}") ;;
  from-nothing) wanted=("${from_nothing_packages[@]}") ;;
  wine32) wanted=("${wine32_packages[@]}") ;;
  emulator) wanted=("${emulator_packages[@]}") ;;
  debian) wanted=("${debian_packages[@]}") ;;
  *) usage_exit "$1" ;;
esac

# A package counts as there when it is installed, or when an installed one
# provides it (npm, with a Node.js that bundles its own).
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'install ok installed' ||
    dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null |
      grep '^install ok installed|' | cut -d'|' -f2 | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -x "$1" >/dev/null
}
missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# shellcheck source=scripts/lib/as-root.sh
. "$(dirname "$0")/lib/as-root.sh"
if ! find_root_command; then
  # Status 3: nothing is broken, but only root can go on.
  echo "install-deps: missing Debian packages: ${missing[*]}" >&2
  echo "install-deps: installing them needs root, and sudo cannot be used here; as root, run:" >&2
  echo "  apt-get update && apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends ${missing[*]}" >&2
  exit 3
fi
echo "Installing: ${missing[*]}"
# Another apt or dpkg (a desktop's own updates, often, in its first minutes)
# may hold the package system's locks: wait for them, saying so, up to 10
# minutes. apt-get install waits for dpkg's lock itself; apt-get update fails
# at once on the package lists' lock, so it is tried again.
lock_wait=600
waited=0
until lists=$("${as_root[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait update -q 2>&1); do
  if ! grep -q /var/lib/apt/lists/lock <<<"$lists" || [ $waited -ge $lock_wait ]; then
    printf '%s\n' "$lists" >&2
    exit 1
  fi
  [ $waited -gt 0 ] ||
    echo "install-deps: another apt holds the package lists' lock; waiting for it, up to $((lock_wait / 60)) minutes"
  sleep 5
  waited=$((waited + 5))
done
printf '%s\n' "$lists"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get -o DPkg::Lock::Timeout=$lock_wait install -y -q --no-install-recommends "${missing[@]}"
