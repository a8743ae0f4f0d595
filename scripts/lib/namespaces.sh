# shellcheck shell=bash
# Sourced by the scripts that run steps in namespaces of their own, each
# started as `unshare ... --pid --fork --kill-child ... &` with its process id
# kept in the caller's variable inside.

# stop_inside: ends what runs in those namespaces, all of it: the first
# process of the process namespace takes every other one with it.
stop_inside() {
  [ -n "$inside" ] || return 0
  local first
  first=$(cat "/proc/$inside/task/$inside/children" 2>/dev/null || true)
  # shellcheck disable=SC2086  # none or one process id
  [ -z "$first" ] || kill -KILL $first 2>/dev/null || true
  kill "$inside" 2>/dev/null || true
  wait "$inside" 2>/dev/null || true
  inside=
}
