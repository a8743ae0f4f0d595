# shellcheck shell=bash disable=SC2154  # usage is the caller's
# Sourced by the scripts people run. Each sets usage to its usage in a few
# lines (the first one "usage: scripts/NAME.sh ...") before it calls this.
# usage_exit ARGUMENT: for an argument the script does not take. --help and
# -h print the usage and end with status 0; anything else is named on
# standard error with the usage, and ends with status 2.
usage_exit() {
  case $1 in
    -h | --help) printf '%s\n' "$usage"; exit 0 ;;
    *) printf '%s: unknown option or argument: %s\n%s\n' "$(basename "$0")" "$1" "$usage" >&2; exit 2 ;;
  esac
}
