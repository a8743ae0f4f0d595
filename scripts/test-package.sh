#!/usr/bin/env bash
# Tests the packages as users get them. Builds them with
# `scripts/package.sh --check`, which builds everything twice in two folders
# and fails unless the bytes agree; then checks the Debian source package and
# the binary package built from it with dpkg-deb and lintian, checks that
# every package carries the licence, checks the .deb's desktop entry, icons and AppStream metadata
# (scripts/lib/test-desktop-entry.sh), runs its programs from a copy extracted
# into a temporary folder (diamond on a private Xvfb), lints its manual pages,
# checks each Windows zip and its diamond.exe, its imports and resources (its
# icon the Linux icons' picture), tests the Windows installers under Wine
# (scripts/test-msi.sh; their tables alone where Wine cannot run them,
# scripts/lib/wine-here.sh), and plays the page from the web zip in headless
# Chromium (tests/platform/web/page_test.py), installable and offline too
# (tests/platform/web/access_test.py).
# Besides installing what building needs, changes nothing on the machine
# outside build/: its work goes into a folder of its own there, removed at
# its end, and the build/package-* folders.
set -euo pipefail
export LC_ALL=C  # the orders of sort and ls below

root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/usage.sh"
usage="usage: scripts/test-package.sh [--checker FILE]
Builds every package twice (scripts/package.sh --check) and tests them as
users get them. --checker FILE: the page's picture checker of a build of the
tests (build/ci/tests/platform/web/web_sample_check), rather than one built here."
checker=
while [ $# -gt 0 ]; do
  case $1 in
    --checker)
      if [ $# -lt 2 ] || [ ! -x "$2" ]; then usage_exit "$1 ${2:-}"; fi
      checker=$(realpath "$2")
      shift 2 ;;
    *) usage_exit "$1" ;;
  esac
done
version="$(sed -n 's/^project(diamond VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
deb="diamond_${version}_$arch.deb"
# The name of the desktop entry, the icon and the AppStream metadata.
app_id="$(sed -n 's/^set(DIAMOND_APP_ID \(.*\))$/\1/p' "$root/cmake/desktop-entry.cmake")"
# The manual pages and the AppStream release carry the date of the
# changelog's entry, as every build of the source package dates them.
date="$(date -u -d "@$(dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)" +%F)"
# The licence's text, as the Expat licence of debian/copyright shows it: from
# its first line after the copyright notice on.
licence="$(sed -n '/^Permission/,$p' "$root/LICENSE")"

mkdir -p "$root/build"
work="$(mktemp -d "$root/build/test-package-XXXXXX")"
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

. "$root/scripts/lib/expect.sh"
. "$root/scripts/lib/lintian.sh"

echo "test-package: building the packages twice (diamond $version)"
"$root/scripts/package.sh" --check "$work/dist" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; echo "FAIL: scripts/package.sh --check"; exit 1; }
grep 'same bytes' "$work/package.log"
dist="$work/dist"
expect "the shipped files" \
  "$(printf '%s\n' "diamond-$version-web.zip" "diamond-$version-win32.msi" "diamond-$version-win32.zip" \
    "diamond-$version-win64.msi" "diamond-$version-win64.zip" "diamond_$version.dsc" "diamond_$version.tar.xz" \
    "$deb")" \
  "$(ls "$dist")"

# --- The Debian source package ----------------------------------------------

dsc="$dist/diamond_$version.dsc"
expect "the source package: its format, name, version and files" \
  "3.0 (native) diamond $version diamond_$version.tar.xz" \
  "$(grep -E '^(Format|Source|Version):' "$dsc" | cut -d' ' -f2- | xargs) $(sed -n '/^Files:/{n;p}' "$dsc" | awk '{print $3}')"
expect "the source package: its tarball is the one it lists" "$(sed -n '/^Checksums-Sha256:/{n;p}' "$dsc" | awk '{print $1}')" \
  "$(sha256sum "$dist/diamond_$version.tar.xz" | awk '{print $1}')"
expect "the source package: its tree holds debian/ and LICENSE" \
  "diamond-$version/LICENSE diamond-$version/debian/control diamond-$version/debian/copyright diamond-$version/debian/rules" \
  "$(tar -tJf "$dist/diamond_$version.tar.xz" | grep -E '^[^/]+/(LICENSE|debian/(control|copyright|rules))$' | sort | xargs)"
# Every level lintian has. Its temporary files go into $work: it leaves one
# behind each run. The source package overrides the newer Standards-Version
# for a lintian that does not know it (bookworm's); one that knows it says
# the override is unused, which is that same fact, and trixie's counts it in
# a note of its own.
expect "lintian on the source package finds nothing" "" \
  "$(TMPDIR="$work" lintian --allow-root --display-experimental --display-info --pedantic "$dsc" 2>&1 |
    grep -v -e '^I: diamond source: unused-override newer-standards-version ' \
      -e '^N: 0 hints overridden; 1 unused override$')"

# --- The Debian package: its fields, its files, lintian -------------------

field() { dpkg-deb --field "$dist/$deb" "$1"; }
expect "Package" diamond "$(field Package)"
expect "Version" "$version" "$(field Version)"
expect "Architecture" "$arch" "$(field Architecture)"
expect "Section" x11 "$(field Section)"
expect "Priority" optional "$(field Priority)"
expect "Maintainer" "diamond developers <maintainers@users.noreply.c-seed-11626b57.example>" \
  "$(field Maintainer)"
expect "Description's first line" "animation of a diamond of coloured blocks in a window" \
  "$(field Description | head -n 1)"
# The libraries that dpkg-shlibdeps found the binaries to need.
expect "Depends, by name" "libc6 libgcc-s1 libgif7 libstdc++6 libx11-6" \
  "$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | xargs)"

expect "the package's files, modes and owners" "\
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/diamond
-rwxr-xr-x root/root ./usr/bin/diamond-preview
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/$app_id.desktop
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/diamond/
-rw-r--r-- root/root ./usr/share/doc/diamond/BENCHMARKS.md.gz
-rw-r--r-- root/root ./usr/share/doc/diamond/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/diamond/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/diamond/copyright
drwxr-xr-x root/root ./usr/share/doc/diamond/docs/
-rw-r--r-- root/root ./usr/share/doc/diamond/docs/diamond.gif
-rw-r--r-- root/root ./usr/share/doc/diamond/docs/page.png
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
$(for size in 128 16 256 32 48 64; do
  printf '%s\n' "drwxr-xr-x root/root ./usr/share/icons/hicolor/${size}x$size/" \
    "drwxr-xr-x root/root ./usr/share/icons/hicolor/${size}x$size/apps/" \
    "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
done)
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/diamond-preview.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/diamond.1.gz
drwxr-xr-x root/root ./usr/share/metainfo/
-rw-r--r-- root/root ./usr/share/metainfo/$app_id.metainfo.xml" \
  "$(dpkg-deb --contents "$dist/$deb" | awk '{print $1, $2, $6}' | sort -k3)"

package_root="$work/root"
dpkg-deb --extract "$dist/$deb" "$package_root"
dpkg-deb --control "$dist/$deb" "$work/control"
expect "md5sums match every file" "" \
  "$(cd "$package_root" && md5sum --check --quiet "$work/control/md5sums" 2>&1)"
expect "md5sums list every file" "$(cd "$package_root" && find . -type f | sed 's|^\./||' | sort)" \
  "$(awk '{print $2}' "$work/control/md5sums" | sort)"

# The metadata's missing homepage aside (scripts/lib/lintian.sh).
metainfo_report=$(appstreamcli validate --no-net "$package_root/usr/share/metainfo/$app_id.metainfo.xml" 2>&1 || true)
expect "lintian on the binary package finds nothing" "" \
  "$(TMPDIR="$work" lintian --allow-root --display-experimental --display-info --pedantic "$dist/$deb" 2>&1 |
    lintian_findings "$metainfo_report")"

doc="$package_root/usr/share/doc/diamond"
expect "the copyright file is machine-readable, all of it Expat" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/|Files: *|Copyright: 2026 The diamond authors|License: Expat|License: Expat" \
  "$(grep -E '^(Format|Files|Copyright|License):' "$doc/copyright" | paste -sd '|')"
expect "the copyright file carries the licence's text" "$licence" \
  "$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//' | sed -n '/^Permission/,$p')"
expect "the changelog is the source package's" "$(gzip -9 -n -c "$root/debian/changelog" | md5sum)" \
  "$(md5sum <"$doc/changelog.gz")"
# The pictures and texts the installed README links to are there beside it.
expect "the installed README's links resolve" "" \
  "$(zcat "$doc/README.md.gz" | grep -o '](\(docs/[^)#]*\))' | sed 's/^](//; s/)$//' | sort -u |
    while read -r link; do [ -e "$doc/$link" ] || [ "$link" = docs/DEVELOPING.md ] || echo "$link"; done)"
expect "the AppStream metadata names the licence" "<project_license>MIT</project_license>" \
  "$(grep -o '<project_license>.*</project_license>' "$package_root/usr/share/metainfo/$app_id.metainfo.xml")"

. "$root/scripts/lib/test-desktop-entry.sh"

# --- The programs from the package -----------------------------------------

bin="$package_root/usr/bin"
run="$work/run"  # the current directory of the programs: errinfo.$$$ would land here
mkdir "$run"

# Without a display: the failure line, CR LF, exit status 0.
status=0
(cd "$run" && env -u DISPLAY "$bin/diamond" >"$work/out" 2>"$work/err") || status=$?
expect "diamond without a display: exit status" 0 "$status"
expect "diamond without a display: standard output" \
  "$(printf "Sorry, graphics doesn't work\r\n" | od -An -c)" "$(od -An -c "$work/out")"
expect "diamond without a display: standard error" "" "$(cat "$work/err")"

. "$root/scripts/lib/private-xvfb.sh"
start_private_xvfb "$work" || { echo "FAIL: Xvfb did not start"; exit 1; }
display=$xvfb_display

echo "test-package: diamond plays the animation on Xvfb $display (about 15 s)"
(cd "$run" && DISPLAY="$display" exec timeout 300 "$bin/diamond" >"$work/out" 2>"$work/err") &
program=$!
# Looked for until it shows, while the program runs, within the bound only a
# hang reaches that the rest of the tests use (tests/support/await.h).
hang_bound=$(sed -n 's/.*hang_bound{\([0-9]*\)};.*/\1/p' "$root/tests/support/await.h")
geometry=
start=$SECONDS
while [ $((SECONDS - start)) -lt "$hang_bound" ] && kill -0 "$program" 2>/dev/null; do
  geometry="$(xwininfo -display "$display" -name Graph 2>/dev/null |
    sed -n 's/^ *\(Width\|Height\): //p' | xargs)" && [ -n "$geometry" ] && break
  sleep 0.1
done
status=0
wait "$program" || status=$?
expect "diamond on Xvfb: the window Graph, 800 by 816 inside" "800 816" "$geometry"
expect "diamond on Xvfb: exit status" 0 "$status"
expect "diamond on Xvfb: standard output" "" "$(cat "$work/out")"
expect "diamond on Xvfb: standard error" "" "$(cat "$work/err")"
expect "diamond on Xvfb: nothing left in the current directory" "" "$(ls -A "$run")"

expect "diamond-preview --version" "diamond-preview $version" "$("$bin/diamond-preview" --version)"
status=0
"$bin/diamond-preview" "$work/preview.gif" >"$work/out" 2>"$work/err" || status=$?
expect "diamond-preview: exit status" 0 "$status"
expect "diamond-preview: standard output and error" "" "$(cat "$work/out" "$work/err")"
# gifbuild -d decodes every frame and fails on any fault.
status=0
gifbuild -d "$work/preview.gif" >/dev/null 2>"$work/err" || status=$?
expect "diamond-preview: the GIF decodes" "0" "$status$(cat "$work/err")"
expect "diamond-preview: the GIF's size and frames" \
  "Screen Size - Width = 800, Height = 816. 98 frames" \
  "$(giftext "$work/preview.gif" | sed -n 's/^\t\(Screen Size.*\)/\1/p') $(giftext "$work/preview.gif" | grep -c '^Image #') frames"

# --- The manual pages --------------------------------------------------------

for page in diamond diamond-preview; do
  file="$package_root/usr/share/man/man1/$page.1.gz"
  # gzip -n: no file name (flag byte 0) and no time (bytes 4 to 7 zero).
  expect "$page.1.gz: gzip header without name or time" "1f 8b 08 00 00 00 00 00" \
    "$(od -An -tx1 -N8 "$file" | xargs)"
  zcat "$file" >"$work/$page.1"
  expect "$page.1: title line with the date and version" \
    ".TH ${page^^} 1 $date \"diamond $version\" \"User Commands\"" \
    "$(grep '^\.TH' "$work/$page.1" | sed 's/\\-/-/')"
  expect "$page.1: mandoc -T lint" "" "$(mandoc -T lint "$work/$page.1" 2>&1)"
  expect "$page.1: groff -ww -z -man" "" "$(groff -ww -z -man "$work/$page.1" 2>&1)"
done

# --- The Windows zips ---------------------------------------------------------

# Each read by the objdump of MinGW-w64's binutils for its target, which
# reads Windows programs on any machine (an arm64 one's own objdump does not).
# How file describes each stripped diamond.exe: file 5.44 (bookworm's), and
# a later one (trixie's 5.46), which names the Windows version it asks for.
file_version=$(file --version | head -n 1)
for target in "win32:i686:PE32 executable (console) Intel 80386 (stripped to external PDB), for MS Windows:PE32 executable for MS Windows 4.00 (console), Intel i386 (stripped to external PDB)" \
              "win64:x86_64:PE32+ executable (console) x86-64 (stripped to external PDB), for MS Windows:PE32+ executable for MS Windows 5.02 (console), x86-64 (stripped to external PDB)"; do
  IFS=: read -r name processor described_by_5_44 described <<<"$target"
  [ "$file_version" != file-5.44 ] || described=$described_by_5_44
  zip="$dist/diamond-$version-$name.zip"
  unpacked="$work/$name"
  expect "$name zip: its files" "$(printf '%s\n' LICENSE.txt README.txt diamond.exe)" "$(unzip -Z1 "$zip")"
  unzip -q "$zip" -d "$unpacked"
  expect "$name zip: LICENSE.txt is the licence with CR LF line ends" "$(sed 's/$/\r/' "$root/LICENSE" | md5sum)" \
    "$(md5sum <"$unpacked/LICENSE.txt")"
  readme="$unpacked/README.txt"
  expect "$name zip: README.txt has CR LF line ends only" \
    "$(tr -cd '\n' <"$readme" | wc -c) lines, ends with 0d 0a" \
    "$(grep -c $'\r$' "$readme") lines, ends with $(tail -c 2 "$readme" | od -An -tx1 | xargs)"
  expect "$name zip: README.txt names the version" "diamond $version for Windows" \
    "$(head -n 1 "$readme" | tr -d '\r')"
  description="$(file -b "$unpacked/diamond.exe")"
  expect "$name zip: diamond.exe is a stripped console program for Windows, as file describes it" \
    "$described" "${description%, * sections}"
  "$processor-w64-mingw32-objdump" -p "$unpacked/diamond.exe" >"$work/$name.headers"
  expect "$name zip: diamond.exe is a console program" "00000003 (Windows CUI)" \
    "$(sed -n 's/^Subsystem[[:space:]]*//p' "$work/$name.headers" | xargs)"
  expect "$name zip: diamond.exe imports only the system's own DLLs" \
    "gdi32.dll kernel32.dll msvcrt.dll user32.dll" \
    "$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/$name.headers" | tr '[:upper:]' '[:lower:]' | sort | xargs)"
  # Its resources, read with icoutils' wrestool: type 3 the icon's pictures,
  # 14 the icon that groups them, 16 the version, 24 the manifest.
  exe="$unpacked/diamond.exe"
  expect "$name zip: diamond.exe's resources, an icon, a version and a manifest" \
    "$(for picture in 1 2 3 4 5 6; do echo "--type=3 --name=$picture --language=1033"; done | xargs) \
--type=14 --name=1 --language=1033 --type=16 --name=1 --language=1033 --type=24 --name=1 --language=1033" \
    "$(wrestool -l "$exe" | sed 's/ \[.*//' | xargs)"
  # The file's icon, decoded at each size, is the Linux icon of that size,
  # which the desktop entry's checks above show to be the diamond.
  mkdir "$work/$name-icon"
  wrestool -x --type=14 "$exe" >"$work/$name-icon/diamond.ico"
  expect "$name zip: diamond.exe's icon, 32-bit pictures of six sizes" \
    "$(for size in 16 32 48 64 128 256; do echo "${size}x$size 32"; done)" \
    "$(icotool -l "$work/$name-icon/diamond.ico" | sed 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2 \3/')"
  icotool -x -o "$work/$name-icon" "$work/$name-icon/diamond.ico"
  for size in 16 32 48 64 128 256; do
    expect "$name zip: diamond.exe's ${size}x$size icon is the Linux one" same \
      "$(cmp -s <(pngtopam -alphapam "$work/$name-icon/"diamond_*_"${size}x${size}x32.png") \
        <(pngtopam -alphapam "$package_root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png") && echo same)"
  done
  expect "$name zip: diamond.exe's 256x256 icon, magenta in the middle" "80 00 80 ff" \
    "$(pngtopam -alphapam "$work/$name-icon/"diamond_*_256x256x32.png | pamcut -left 128 -top 128 -width 1 -height 1 |
      tail -c 4 | od -An -tx1 | xargs)"
  expect "$name zip: diamond.exe's manifest is diamond.manifest" "same" \
    "$(wrestool -x --raw --type=24 "$exe" | cmp -s - "$root/src/platform/win32/diamond.manifest" && echo same)"
  expect "$name zip: diamond.exe's version strings" \
    "VS_VERSION_INFO|StringFileInfo|040904B0|CompanyName|the diamond developers|FileDescription|diamond: animation of a diamond of coloured blocks in a window|FileVersion|$version|InternalName|diamond|LegalCopyright|Copyright (c) 2026 The diamond authors; MIT licence|OriginalFilename|diamond.exe|ProductName|diamond|ProductVersion|$version|VarFileInfo|Translation" \
    "$(wrestool -x --raw --type=16 "$exe" | strings -el | paste -sd '|')"
done

# --- The Windows installers -------------------------------------------------------

# Under 64-bit Wine; the x86 one also under 32-bit Wine, where
# scripts/setup-wine32.sh has made it. Where Wine cannot run them, their
# tables alone.
. "$root/scripts/lib/wine-here.sh"
no_wine=$(no_wine_here)
wine_arches=(x86-64 i686)
if [ -n "$no_wine" ]; then
  echo "test-package: skipping the Windows installers under Wine: $no_wine"
  wine_arches=()
  echo "test-package: the Windows installers' tables"
  status=0
  "$root/scripts/test-msi.sh" --tables "$dist" >"$work/msi.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/msi.log"
  expect "the installers' tables" 0 "$status"
fi
for wine_arch in "${wine_arches[@]}"; do
  if [ "$wine_arch" = i686 ] && [ ! -x "$root/build/wine32/usr/lib/wine/wine" ]; then
    echo "test-package: skipping the x86 installer under 32-bit Wine: no build/wine32 (scripts/setup-wine32.sh)"
    continue
  fi
  echo "test-package: the Windows installers under Wine ($wine_arch, about a minute)"
  options=()
  [ "$wine_arch" = x86-64 ] || options=(--i686)
  status=0
  "$root/scripts/test-msi.sh" "${options[@]}" "$dist" >"$work/msi.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/msi.log"
  expect "the installers under Wine ($wine_arch)" 0 "$status"
done

# --- The page -------------------------------------------------------------------

zip="$dist/diamond-$version-web.zip"
# Each text file with its brotli and gzip copies beside it.
expect "web zip: its files" \
  "$(printf '%s\n' LICENSE.txt{,.br,.gz} _headers icon-192.png icon-512.png index.html{,.br,.gz} \
       manifest.webmanifest{,.br,.gz} sw.js{,.br,.gz})" "$(unzip -Z1 "$zip")"
unzip -q "$zip" -d "$work/web"
expect "web zip: LICENSE.txt is the licence" same "$(cmp -s "$work/web/LICENSE.txt" "$root/LICENSE" && echo same)"
for size in 192 512; do
  expect "web zip: icon-$size.png is the page's icon of the tree" "same" \
    "$(cmp -s "$work/web/icon-$size.png" "$root/src/platform/web/icon-$size.png" && echo same)"
done
# The checker of the page's pictures: the one given, or built here from the
# tree's tests as their own build makes it.
if [ -z "$checker" ]; then
  cmake -S "$root" -B "$work/checker" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DDIAMOND_WEB_BUILD_DIR="$work/web" >/dev/null
  cmake --build "$work/checker" --target web_sample_check >/dev/null
  checker=$work/checker/tests/platform/web/web_sample_check
fi
echo "test-package: the page from the zip plays in headless Chromium, also under its _headers' policy and" \
  "served compressed by serve-web.sh (about a minute)"
status=0
/usr/bin/python3 "$root/tests/platform/web/page_test.py" --page "$work/web" --checker "$checker" \
  run no-context policy served >"$work/web.log" 2>&1 || status=$?
sed 's/^/  /' "$work/web.log"
expect "web zip: the page plays exactly, under its policy too, served compressed, and fails as it should without a 2D context" \
  0 "$status"
echo "test-package: the page from the zip installable, and playing again offline, in headless Chromium"
status=0
(cd "$work" && /usr/bin/python3 "$root/tests/platform/web/access_test.py" --page "$work/web" \
  --checker "$checker" install >"$work/web-install.log" 2>&1) || status=$?
sed 's/^/  /' "$work/web-install.log"
expect "web zip: no installability error, and the page plays with its server gone" 0 "$status"

echo "package tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
