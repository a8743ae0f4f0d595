# shellcheck shell=bash disable=SC2034  # xvfb_display is for the caller
# Sourced by the scripts that need an X server of their own.
# start_private_xvfb FOLDER [SCREEN]: starts Xvfb, with one screen of SCREEN
# (1024x1024x24 unless given), on a display number it picks itself,
# which it writes into FOLDER/display once it is ready; sets xvfb to its
# process id and xvfb_display to its name (":N"). Fails, with Xvfb's log on
# standard error, when it does not start. Xvfb ends, removing its socket,
# when the shell that started it ends, even killed outright.
start_private_xvfb() {
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 "${2:-1024x1024x24}" -nolisten tcp 3>"$1/display" \
    2>"$1/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$1/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$1/display" ] || { cat "$1/xvfb.log" >&2; return 1; }
  xvfb_display=":$(head -n 1 "$1/display")"
}
