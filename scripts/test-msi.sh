#!/usr/bin/env bash
# Tests the Windows installers that scripts/package.sh wrote into DIST: reads
# their tables back with msiinfo, then, under 64-bit Wine in a fresh prefix
# on a private Xvfb, installs the x64 one as a user would (msiexec /qn),
# checks the files, the Start menu's shortcut and its icon, and the entry in
# Apps and Features, runs the installed program, upgrades it to a higher
# version (an installer built here with scripts/make-msi.sh), has an older
# version refused, and uninstalls it, leaving nothing behind; then installs
# and uninstalls the x86 one into Program Files (x86). With --i686 it
# installs, runs and uninstalls the x86 one under 32-bit Wine
# (scripts/wine32) instead; with --tables it reads the tables back and runs
# nothing, for a machine where Wine cannot run Windows programs. Everything
# it makes is in a folder under build/test-msi/, removed at its end with the
# Wine server and Xvfb.
#   scripts/test-msi.sh [--i686 | --tables] DIST
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/usage.sh"
usage="usage: scripts/test-msi.sh [--i686 | --tables] DIST
Tests the Windows installers in DIST (as scripts/package.sh writes them)
under 64-bit Wine, or with --i686 the x86 one under 32-bit Wine; --tables
only reads their tables back."
arch=x86-64
dist=
for argument in "$@"; do
  case $argument in
    --i686) arch=i686 ;;
    --tables) arch=none ;;
    -*) usage_exit "$argument" ;;
    *) [ -z "$dist" ] || usage_exit "$argument"; dist=$argument ;;
  esac
done
[ -d "$dist" ] || { printf '%s\n' "$usage" >&2; exit 2; }
dist="$(realpath "$dist")"
version="$(sed -n 's/^project(diamond VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
# A higher version, for the upgrade: the last number one more.
higher="${version%.*}.$((${version##*.} + 1))"
wxs="$root/packaging/windows/diamond.wxs"
upgrade_code="$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$wxs")"
downgrade_message="$(sed -n 's/.*DowngradeErrorMessage="\([^"]*\)".*/\1/p' "$wxs")"
publisher="the diamond developers"
description="animation of a diamond of coloured blocks in a window"

. "$root/scripts/lib/expect.sh"
. "$root/scripts/lib/wine-session.sh"

# --- The tables, read back ------------------------------------------------------

table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
property() { table "$1" Property | awk -F '\t' -v name="$2" '$1 == name {print $2}'; }

if [ "$arch" != i686 ]; then
  for target in win64:x64:ProgramFiles64Folder:256 win32:Intel:ProgramFilesFolder:0; do
    IFS=: read -r name template folder bits <<<"$target"
    msi="$dist/diamond-$version-$name.msi"
    expect "$name msi: name, version, publisher, upgrade code, all users" \
      "diamond $version $publisher {$upgrade_code} 1" \
      "$(property "$msi" ProductName) $(property "$msi" ProductVersion) $(property "$msi" Manufacturer) $(property "$msi" UpgradeCode) $(property "$msi" ALLUSERS)"
    expect "$name msi: the icon of its entry in Apps and Features" "diamond.ico" "$(property "$msi" ARPPRODUCTICON)"
    expect "$name msi: for $template, English" "Template: $template;1033" "$(msiinfo suminfo "$msi" | grep '^Template:')"
    expect "$name msi: its summary names the licence" "Comments: $description; MIT licence" \
      "$(msiinfo suminfo "$msi" | grep '^Comments:')"
    expect "$name msi: its folder, diamond in $folder" "INSTALLDIR $folder diamond" \
      "$(table "$msi" Directory | awk -F '\t' '$1 == "INSTALLDIR" {print $1, $2, $3}')"
    # Component attributes: 256 a 64-bit component, 4 a registry value its key.
    expect "$name msi: its components" \
      "Program INSTALLDIR $bits diamond.exe|Shortcut ProgramMenuFolder $((bits + 4))" \
      "$(table "$msi" Component | awk -F '\t' '{print $1, $3, $4, ($1 == "Program" ? $6 : "")}' | sed 's/ $//' | sort | paste -sd '|')"
    expect "$name msi: its files, diamond.exe with its version" \
      "LICENSE.txt Program LICENSE.txt |README.txt Program README.txt |diamond.exe Program diamond.exe $version.0" \
      "$(table "$msi" File | awk -F '\t' '{print $1, $2, $3, $5}' | sort | paste -sd '|')"
    expect "$name msi: the Start menu's shortcut to the program, with the icon" \
      "ProgramMenuFolder diamond [INSTALLDIR]diamond.exe $description diamond.ico" \
      "$(table "$msi" Shortcut | awk -F '\t' '{print $2, $3, $5, $7, $9}')"
    # An older version is upgraded (1: migrate features), a newer one only
    # detected (2), which the launch condition then refuses.
    expect "$name msi: upgrades what is older, detects what is newer" \
      "{$upgrade_code}  $version  1 WIX_UPGRADE_DETECTED|{$upgrade_code} $version   2 WIX_DOWNGRADE_DETECTED" \
      "$(table "$msi" Upgrade | awk -F '\t' '{print $1, $2, $3, $4, $5, $7}' | paste -sd '|')"
    expect "$name msi: refuses a downgrade with its message" "NOT WIX_DOWNGRADE_DETECTED|$downgrade_message" \
      "$(table "$msi" LaunchCondition | tr '\t' '|')"
    expect "$name msi: removes the older version before installing" "InstallValidate RemoveExistingProducts InstallInitialize" \
      "$(table "$msi" InstallExecuteSequence | sort -t $'\t' -k3 -n | awk -F '\t' '{print $1}' |
        grep -A1 -B1 '^RemoveExistingProducts$' | xargs)"
  done
fi

if [ "$arch" = none ]; then
  echo "installer tests (tables): $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# --- Under Wine -------------------------------------------------------------------

wine_session_start "$root/build/test-msi" "$arch"
work="$wine_session/work"
mkdir -p "$work"
drive_c="$WINEPREFIX/drive_c"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# The names in a folder, sorted, on one line.
files_in() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | sort | paste -sd ' '; }

# A path here as Windows programs under Wine see it.
windows_path() { echo "Z:${1//\//\\}"; }

# bounded SECONDS COMMAND...: COMMAND under Wine, stopped (status 124) if it
# has not ended after SECONDS, which only a hang reaches; says so, naming it,
# on this script's standard error, wherever the command's own goes.
exec {said}>&2
bounded() {
  local limit=$1 status=0
  shift
  timeout --kill-after=10 "$limit" "${wine[@]}" "$@" || status=$?
  [ "$status" -ne 124 ] || echo "test-msi: HUNG: \`$*\` had not ended after $limit s, and was stopped" >&"$said"
  return "$status"
}

# msiexec with its arguments, an installer given by its path here; prints
# its exit status. /qn: no window, as a script installs.
run_msiexec() {
  local option=$1 msi=$2 status=0
  shift 2
  bounded 600 msiexec "$option" "$(windows_path "$msi")" /qn "$@" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status"
}

# The value of a registry value, or nothing.
registry() {
  bounded 120 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name {sub(/^ *[^ ]+ +[^ ]+ +/, ""); print}'
}

# The product codes of the entries in Apps and Features named diamond, in
# the registry's 64-bit view and in its 32-bit one, where the entries of
# 32-bit programs lie.
entries() {
  local view
  for view in 64 32; do
    bounded 120 reg query "$uninstall_key" /s /reg:$view 2>/dev/null | tr -d '\r' |
      awk '/^HKEY/ {key = $0} /^ +DisplayName +REG_SZ +diamond$/ {sub(/.*\\/, "", key); print key}'
  done
}

# The product code scripts/make-msi.sh gives that version and architecture.
product_code() {
  python3 -c 'import sys, uuid; print("{" + str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper() + "}")' \
    "$upgrade_code" "product $2 $1"
}

# Runs the installed program and prints its exit status, then whatever it
# wrote. Wine's own start of a process fails now and then, before the
# program is loaded (tests/platform/win32/wine_start.h): status 1 and, on the error
# channel kept on here, "failed to map the shared user data". Such a run
# fails the test all the same, but says whose fault it is.
run_installed() {
  local status=0
  (cd "$work" && WINEDEBUG=-all,err+virtual exec timeout 300 "${wine[@]}" "$1" \
    </dev/null >"$work/out" 2>"$work/err") || status=$?
  echo "$status"
  cat "$work/out" "$work/err"
  if [ "$status" -eq 1 ] && grep -q 'failed to map the shared user data' "$work/err"; then
    echo "(Wine failed to start the process before loading the program, a fault of Wine's own)"
  fi
}

lnk_of() {
  # Wine puts the shortcut of an installation for all users into the
  # installing user's Start menu, not into the one all users share.
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$drive_c"/users/*/"AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
    -maxdepth 1 -name "$1" 2>/dev/null || true
}

if [ "$arch" = x86-64 ]; then
  msi="$dist/diamond-$version-win64.msi"
  unzip -q "$dist/diamond-$version-win64.zip" -d "$work/zip"
  folder="$drive_c/Program Files/diamond"
  code="$(product_code "$version" x64)"

  echo "test-msi: installing diamond $version for x64 under 64-bit Wine"
  expect "x64 install: exit status" 0 "$(run_msiexec /i "$msi")"
  expect "x64 install: the program's folder holds diamond.exe, README.txt and LICENSE.txt" \
    "LICENSE.txt README.txt diamond.exe" \
    "$(files_in "$folder")"
  for file in diamond.exe README.txt LICENSE.txt; do
    expect "x64 install: $file as in the zip" same "$(cmp -s "$folder/$file" "$work/zip/$file" && echo same)"
  done
  lnk="$(lnk_of diamond.lnk)"
  expect "x64 install: one shortcut in the Start menu" 1 "$(printf '%s' "$lnk" | grep -c .)"
  expect "x64 install: the shortcut starts the installed program, with the installed icon" \
    "C:\\Program Files\\diamond\\diamond.exe|C:\\windows\\Installer\\$code\\diamond.ico" \
    "$({ strings "$lnk"; strings -el "$lnk"; } | grep -o -E 'C:\\.+\.(exe|ico)$' | sort -u | paste -sd '|')"
  mkdir -p "$work/icons/program" "$work/icons/kept"
  wrestool -x --type=14 "$folder/diamond.exe" >"$work/icons/diamond.ico"
  icotool -x -o "$work/icons/program" "$work/icons/diamond.ico"
  icotool -x -o "$work/icons/kept" "$drive_c/windows/Installer/$code/diamond.ico"
  expect "x64 install: the icon kept for the shortcut and the entry is the program's, in six sizes" \
    "6 same" "$(files_in "$work/icons/kept" | wc -w) $(diff -r "$work/icons/program" "$work/icons/kept" >/dev/null && echo same)"
  expect "x64 install: one entry in Apps and Features" "$code" "$(entries)"
  key="$uninstall_key\\$code"
  expect "x64 install: the entry's name, version and publisher" "diamond|$version|$publisher" \
    "$(registry "$key" DisplayName)|$(registry "$key" DisplayVersion)|$(registry "$key" Publisher)"
  packed="$(python3 -c 'import sys; c = sys.argv[1].strip("{}").replace("-", ""); print(c[7::-1] + c[11:7:-1] + c[15:11:-1] + "".join(c[i + 1] + c[i] for i in range(16, 32, 2)))' "$code")"
  expect "x64 install: the entry's icon" "C:\\windows\\Installer\\$code\\diamond.ico" \
    "$(registry "HKLM\\Software\\Classes\\Installer\\Products\\$packed" ProductIcon)"

  # Wine's menu integration makes the shortcut a desktop entry with the
  # icon in every size it holds, in the session's home.
  icon="$HOME/.local/share/icons/hicolor/256x256/apps"
  for _ in $(seq 600); do [ -n "$(ls "$icon" 2>/dev/null)" ] && break; sleep 0.1; done
  expect "x64 install: the Start menu shows the program's icon" same \
    "$(cmp -s <(pngtopam -alphapam "$icon"/*.png) <(pngtopam -alphapam "$work/icons/program/"*_256x256x32.png) &&
      echo same)"

  echo "test-msi: the installed program plays the animation (about 15 s)"
  expect "x64 install: the installed program runs and ends with status 0, writing nothing" 0 \
    "$(run_installed "C:\\Program Files\\diamond\\diamond.exe")"

  echo "test-msi: upgrading to diamond $higher"
  "$root/scripts/make-msi.sh" x64 "$higher" "$work/zip" "$work/icons/diamond.ico" "$work/higher.msi"
  higher_code="$(product_code "$higher" x64)"
  expect "upgrade: exit status" 0 "$(run_msiexec /i "$work/higher.msi")"
  expect "upgrade: one entry in Apps and Features, the higher version's" "$higher_code $higher" \
    "$(entries) $(registry "$uninstall_key\\$higher_code" DisplayVersion)"
  expect "upgrade: the program's files in place" "LICENSE.txt README.txt diamond.exe" "$(files_in "$folder")"
  expect "upgrade: one shortcut in the Start menu" 1 "$(lnk_of diamond.lnk | grep -c .)"

  echo "test-msi: installing diamond $version over $higher"
  # 1603, installation failed, of which the Unix status keeps the low 8 bits.
  # Wine neither shows the launch condition's message at /qn nor logs it;
  # the tables above show it.
  expect "downgrade: refused, exit status 1603" $((1603 % 256)) "$(run_msiexec /i "$msi")"
  expect "downgrade: the higher version stays" "$higher_code" "$(entries)"
  expect "downgrade: the program's files stay" "LICENSE.txt README.txt diamond.exe" "$(files_in "$folder")"

  echo "test-msi: uninstalling"
  expect "uninstall: exit status" 0 "$(run_msiexec /x "$work/higher.msi")"
  expect "uninstall: no program folder" "" "$(ls -d "$folder" 2>/dev/null)"
  expect "uninstall: no shortcut" "" "$(lnk_of diamond.lnk)"
  expect "uninstall: no entry in Apps and Features" "" "$(entries)"
  expect "uninstall: no key of its own" "" \
    "$(bounded 120 reg query 'HKLM\Software\diamond' >/dev/null 2>&1 && echo 'HKLM\Software\diamond')"
  expect "uninstall: no icon kept" "" "$(ls -d "$drive_c/windows/Installer/"{*"$code"*,*"$higher_code"*} 2>/dev/null)"

  # The 32-bit program's installer on 64-bit Windows.
  msi="$dist/diamond-$version-win32.msi"
  echo "test-msi: installing diamond $version for x86 under 64-bit Wine"
  expect "x86 on 64-bit: install exit status" 0 "$(run_msiexec /i "$msi")"
  expect "x86 on 64-bit: in Program Files (x86)" "LICENSE.txt README.txt diamond.exe" \
    "$(files_in "$drive_c/Program Files (x86)/diamond")"
  expect "x86 on 64-bit: one entry in Apps and Features" "$(product_code "$version" x86)" "$(entries)"
  expect "x86 on 64-bit: one shortcut in the Start menu" 1 "$(lnk_of diamond.lnk | grep -c .)"
  expect "x86 on 64-bit: uninstall exit status" 0 "$(run_msiexec /x "$msi")"
  expect "x86 on 64-bit: nothing left" "" \
    "$(ls -d "$drive_c/Program Files (x86)/diamond" 2>/dev/null; lnk_of diamond.lnk; entries)"
else
  msi="$dist/diamond-$version-win32.msi"
  unzip -q "$dist/diamond-$version-win32.zip" -d "$work/zip"
  echo "test-msi: installing diamond $version for x86 under 32-bit Wine"
  expect "x86 install: exit status" 0 "$(run_msiexec /i "$msi")"
  # 32-bit Wine makes a 64-bit prefix when 64-bit Wine is beside it, as here.
  folder="$(find "$drive_c" -maxdepth 2 -type d -path '*/Program Files*/diamond')"
  expect "x86 install: diamond.exe, README.txt and LICENSE.txt in Program Files (x86)" \
    "$drive_c/Program Files (x86)/diamond: LICENSE.txt README.txt diamond.exe" "$folder: $(files_in "$folder")"
  expect "x86 install: diamond.exe as in the zip" same \
    "$(cmp -s "$folder/diamond.exe" "$work/zip/diamond.exe" && echo same)"
  expect "x86 install: one shortcut in the Start menu" 1 "$(lnk_of diamond.lnk | grep -c .)"
  expect "x86 install: one entry in Apps and Features" "$(product_code "$version" x86)" "$(entries)"
  echo "test-msi: the installed program plays the animation (about 15 s, longer emulated)"
  expect "x86 install: the installed program runs and ends with status 0, writing nothing" 0 \
    "$(run_installed "C:\\Program Files (x86)\\diamond\\diamond.exe")"
  expect "x86 uninstall: exit status" 0 "$(run_msiexec /x "$msi")"
  expect "x86 uninstall: nothing left" "" "$(ls -d "$folder" 2>/dev/null; lnk_of diamond.lnk; entries)"
fi

echo "installer tests ($arch): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
