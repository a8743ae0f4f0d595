# shellcheck shell=bash disable=SC2034  # wine and wineserver are for the caller
# Sourced by the scripts that run Windows programs under Wine, set up as the
# Wine tests set theirs up.
# shellcheck source=scripts/lib/private-xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"

# wine_make_prefix WINE...: makes the prefix in WINEPREFIX (of the caller's
# environment, or given in WINE through env) by running a first program, as
# the Wine tests do: wineboot --init as the first would start Wine's services
# twice. That program also has a crash end with a backtrace, not a box.
wine_make_prefix() {
  "$@" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
}

# wine_session_start FOLDER [i686]: a session in a new folder under FOLDER
# (wine_session), which wine_session_end, run at the script's exit, removes
# with everything in it: a private Xvfb, a prefix, and a Wine server kept
# running for the whole session. Sets wine and wineserver to the commands of
# 64-bit Wine, or with i686 of 32-bit Wine (scripts/wine32), whose server
# also serves 64-bit programs. Exports what Wine's programs need; Wine's
# server keeps its folder under TMPDIR, here the session's. Ends the script
# when Xvfb does not start.
wine_session_start() {
  local scripts
  scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  wine=(/usr/lib/wine/wine64)
  wineserver=(/usr/lib/wine/wineserver)
  if [ "${2:-}" = i686 ]; then
    wine=("$scripts/wine32" /usr/lib/wine/wine)
    wineserver=("$scripts/wine32" /usr/lib/wine/wineserver)
  fi
  mkdir -p "$1"
  wine_session=$(mktemp -d "$(realpath "$1")/session-XXXXXX")
  xvfb=
  trap wine_session_end EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_private_xvfb "$wine_session" || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
  export DISPLAY=$xvfb_display WINEPREFIX=$wine_session/prefix WINEDEBUG=${WINEDEBUG:--all} \
    WINEDLLOVERRIDES='mscoree,mshtml=d' HOME=$wine_session TMPDIR=$wine_session
  mkdir -p "$WINEPREFIX"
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
