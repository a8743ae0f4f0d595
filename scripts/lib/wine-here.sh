# shellcheck shell=bash
# Sourced by the scripts that run the Windows programs: the one place that
# decides whether Wine can run them on this machine. Wine runs x86 Windows
# programs on x86-64 machines only; on any other (arm64) the Windows
# targets still cross-build and are packaged, and only running them is left
# out. DIAMOND_NO_WINE=WHY rules Wine out on any machine, as there, for a
# check of the scripts' way without it.

# no_wine_here: prints why Wine cannot run the Windows programs here, or
# nothing where it can.
no_wine_here() {
  local arch
  [ -z "${DIAMOND_NO_WINE:-}" ] || { echo "$DIAMOND_NO_WINE"; return 0; }
  arch=$(dpkg --print-architecture)
  [ "$arch" = amd64 ] || echo "Wine runs x86 Windows programs on x86-64 machines only, and this one is $arch"
}
