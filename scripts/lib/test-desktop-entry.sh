# shellcheck shell=bash disable=SC2154  # the variables of test-package.sh
# Sourced by scripts/test-package.sh once it has extracted the Debian package
# into $package_root: the desktop entry, the icon and the AppStream metadata,
# checked by the validators of their own ecosystems and by GLib, which
# desktops use to find installed applications. Uses expect, $work, $app_id
# and $version from there.

share="$package_root/usr/share"
entry="$share/applications/$app_id.desktop"
metainfo="$share/metainfo/$app_id.metainfo.xml"

expect "desktop-file-validate $app_id.desktop" "" "$(desktop-file-validate "$entry" 2>&1)"
# AppStream 0.16 (Debian 12) finds no issue and says only that. AppStream 1.0
# (Debian 13) finds these and no other: the project has no homepage to name,
# and the developer's name stays in the tag that 0.16 reads (1.0's
# replacement is an unknown tag to 0.16). The issues' line numbers are left
# out, and the mark before the verdict, which the C locale shows as "?".
status=0
report="$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)" || status=$?
case $(appstreamcli --version) in
  *"version: 0."*) expected_report="0 Validation was successful." ;;
  *) expected_report="3 I: $app_id: developer-name-tag-deprecated
W: $app_id: url-homepage-missing
I: $app_id: developer-info-missing

Validation failed: warnings: 1, infos: 2" ;;
esac
expect "appstreamcli validate --pedantic --no-net $app_id.metainfo.xml: its status and report" "$expected_report" \
  "$status $(sed 's/^\([A-Z]: [^:]*\):[^:]*:/\1:/; $s/^[^ ]* //' <<<"$report")"
expect "AppStream release: the version and the changelog's date" \
  "<release version=\"$version\" date=\"$date\"/>" "$(grep -o '<release .*/>' "$metainfo")"

# Installed as apt would install it: GLib, as desktops do, finds the entry
# among the applications in the data folders, its program on PATH.
# (/usr/bin/python3: the system's Python, which has python3-gi.)
found="$(PATH="$package_root/usr/bin:$PATH" XDG_DATA_HOME="$work/no-home" XDG_DATA_DIRS="$share" \
  /usr/bin/python3 - <<'PYTHON'
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
for app in Gio.AppInfo.get_all():
    if app.should_show():
        print(app.get_id(), app.get_name(), app.get_executable(), app.get_icon().to_string(),
              app.get_startup_wm_class(), app.get_boolean("Terminal"), app.get_categories())
PYTHON
)"
expect "the installed applications, as GLib finds them" \
  "$app_id.desktop diamond diamond $app_id Graph False Game;Amusement;" "$found"

# The icon at each size, where the hicolor theme looks for one of that size.
hicolor=/usr/share/icons/hicolor/index.theme
for size in 16 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x$size/apps/$app_id.png"
  expect "${size}x$size icon: a folder of the hicolor theme for size $size" "Size=$size" \
    "$(sed -n "/^\[${size}x$size\/apps\]$/,/^\[/p" "$hicolor" | grep -x "Size=$size")"
  # Trixie's pngcheck, built against an older zlib than it runs with, warns
  # of that first; nothing else is to be said.
  expect "${size}x$size icon: pngcheck" "" \
    "$(pngcheck -q "$icon" 2>&1 | grep -v '^zlib warning:  different version (expected [0-9.]*, using [0-9.]*)$')"
  # Decoded with netpbm into a PAM of red, green, blue and alpha.
  pngtopam -alphapam "$icon" >"$work/icon.pam"
  expect "${size}x$size icon: its size and channels" "WIDTH $size HEIGHT $size DEPTH 4 TUPLTYPE RGB_ALPHA" \
    "$(head -c 80 "$work/icon.pam" | grep -a -E '^(WIDTH|HEIGHT|DEPTH|TUPLTYPE) ' | xargs)"
  for flip in -lr -tb; do
    expect "${size}x$size icon: symmetric ($flip)" "same" \
      "$(pamflip "$flip" "$work/icon.pam" | cmp -s - "$work/icon.pam" && echo same)"
  done
  expect "${size}x$size icon: transparent in its corner" "00" \
    "$(pamcut -left 0 -top 0 -width 1 -height 1 "$work/icon.pam" | tail -c 1 | od -An -tx1 | xargs)"
done
# At 256 pixels the middle ones show the centre block alone, magenta, and the
# ones at the left and right vertices the outer ring, green.
pixels() {  # LEFT TOP WIDTH: that row of pixels as hexadecimal RGBA
  pamcut -left "$1" -top "$2" -width "$3" -height 1 "$work/icon.pam" | tail -c $(($3 * 4)) | od -An -tx1 | xargs
}
expect "256x256 icon: magenta in the middle" "80 00 80 ff 80 00 80 ff" "$(pixels 127 128 2)"
expect "256x256 icon: green at the left vertex" "00 b0 00 ff" "$(pixels 1 128 1)"
expect "256x256 icon: green at the right vertex" "00 b0 00 ff" "$(pixels 254 128 1)"
