# shellcheck shell=bash disable=SC2034  # wine, wine64 and wineserver are for the caller
# Sourced by the scripts that run Windows programs under Wine, set up as the
# Wine tests set theirs up.
# shellcheck source=scripts/lib/private-xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"

# wine_make_prefix WINE...: makes the prefix in WINEPREFIX (of the caller's
# environment, or given in WINE through env) by running a first program, as
# the Wine tests do: wineboot --init as the first would start Wine's services
# twice. That program also has a crash end with a backtrace, not a box. Then
# Wine is told to use its X11 driver alone, as the Wine tests do.
wine_make_prefix() {
  "$@" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1 &&
    "$@" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f </dev/null >/dev/null 2>&1
}

# wine_name_server_folder PREFIX FOLDER: has Debian's Wine keep the server's
# socket and lock of the prefix PREFIX in FOLDER, which goes with the caller's
# folder, rather than in a folder of its own under /tmp that it leaves behind:
# it reads the folder's name, relative to /tmp, from PREFIX/wineserver
# (readable by its owner alone). TMPDIR would take the place of /tmp, but
# Wine 10 of Debian 13 fails to start where TMPDIR is set.
wine_name_server_folder() {
  mkdir -p "$1"
  printf '%s' "$(realpath -m --relative-to="$(realpath /tmp)" "$2")" >"$1/wineserver"
  chmod 0400 "$1/wineserver"
}

# wine_session_start FOLDER [i686]: a session in a new folder under FOLDER
# (wine_session), which wine_session_end, run at the script's exit, removes
# with everything in it: a private Xvfb (its screen wine_session_screen, if
# the caller sets it), a prefix, and a Wine server kept
# running for the whole session. Sets wine and wineserver to the commands of
# 64-bit Wine, or with i686 of 32-bit Wine (scripts/wine32), whose server
# also serves 64-bit programs, and wine64 to that of 64-bit Wine. Exports
# what Wine's programs need; Wine's server keeps its folder in the session's.
# Ends the script when Xvfb does not start.
wine_session_start() {
  local scripts
  scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  # Wine without TMPDIR (see wine_name_server_folder), which the session
  # sets for every other program.
  wine64=(env -u TMPDIR /usr/lib/wine/wine64)
  wine=("${wine64[@]}")
  wineserver=(env -u TMPDIR /usr/lib/wine/wineserver)
  if [ "${2:-}" = i686 ]; then
    wine=(env -u TMPDIR "$scripts/wine32" /usr/lib/wine/wine)
    wineserver=(env -u TMPDIR "$scripts/wine32" /usr/lib/wine/wineserver)
  fi
  mkdir -p "$1"
  wine_session=$(mktemp -d "$(realpath "$1")/session-XXXXXX")
  xvfb=
  trap wine_session_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_private_xvfb "$wine_session" "${wine_session_screen:-}" || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
  export DISPLAY=$xvfb_display WINEPREFIX=$wine_session/prefix WINEDEBUG=${WINEDEBUG:--all} \
    WINEDLLOVERRIDES='mscoree,mshtml=d' HOME=$wine_session
  wine_name_server_folder "$WINEPREFIX" "$wine_session/server"
  "${wineserver[@]}" -p
  wine_make_prefix "${wine[@]}" || { echo "$(basename "$0"): Wine could not make its prefix" >&2; exit 1; }
}

# Ends the server and Xvfb, either of which may be gone already, and removes
# the session's folder: each step whatever the one before it did.
wine_session_end() {
  if [ -d "${wine_session:-}/prefix" ]; then
    "${wineserver[@]}" -k 2>/dev/null || true
    "${wineserver[@]}" -w 2>/dev/null || true
  fi
  if [ -n "${xvfb:-}" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  [ -z "${wine_session:-}" ] || rm -rf "$wine_session"
}
