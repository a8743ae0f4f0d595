# shellcheck shell=bash disable=SC2034  # as_root is for the caller
# Sourced by the scripts that install or register something on the machine.
# find_root_command: sets as_root to what runs a command as root: nothing for
# root; sudo for a user whose sudo works without a password, or can ask for
# one on a terminal. Fails, with as_root empty, when there is neither. sudo
# passes no environment on: give variables through env, after it.
find_root_command() {
  as_root=()
  [ "$(id -u)" -ne 0 ] || return 0
  command -v sudo >/dev/null 2>&1 || return 1
  sudo -n true 2>/dev/null || { (: </dev/tty) 2>/dev/null && [ -t 0 ]; } || return 1
  as_root=(sudo)
}
