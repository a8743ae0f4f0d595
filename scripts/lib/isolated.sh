# shellcheck shell=bash disable=SC2154  # as_root is the caller's
# Sourced by the scripts that run steps as root in namespaces of their own
# (scripts/setup-wine32.sh, scripts/test-from-nothing.sh,
# scripts/test-debian.sh): the one way such a step runs and ends.

# isolated LIMIT NAME COMMAND...: runs COMMAND, through as_root (of
# scripts/lib/as-root.sh), in a mount and a process namespace of its own
# with its own /proc: every mount it makes and every process it starts ends
# with it. It ends too when this shell ends, even killed outright (the
# parent's death kills the namespace's first process, and with it every
# other), and when LIMIT seconds have passed, which only a hang takes: then
# it is stopped, NAME is named as HUNG on standard error, and the status is
# 124. Waited for in the background, so that a signal runs this shell's trap
# at once, which calls stop_inside. Sets inside while it runs; its status.
# Called from the script's own shell, never from a subshell ($(...), a pipe,
# a function put in the background): the namespaces must end with the script
# itself, not with a copy of it.
isolated() {
  isolated_start "$1" "${@:3}"
  isolated_wait "$1" "$2"
}

# isolated_start LIMIT COMMAND...: the same, started and not waited for.
isolated_start() {
  local limit=$1
  shift
  "${as_root[@]}" setpriv --pdeathsig KILL \
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
    timeout --kill-after=10 "$limit" "$@" &
  inside=$!
}

# isolated_wait LIMIT NAME: waits for the step isolated_start started; its
# status, NAME named as HUNG when the bound stopped it.
isolated_wait() {
  local status=0
  wait "$inside" || status=$?
  inside=
  [ "$status" -ne 124 ] ||
    echo "$(basename "$0"): HUNG: $2 had not ended after $1 s, and was stopped" >&2
  return "$status"
}

# stop_inside: ends the step that isolated runs, all of it, at once: the
# first process of its process namespace takes every other one with it.
stop_inside() {
  [ -n "${inside:-}" ] || return 0
  local first
  first=$(cat "/proc/$inside/task/$inside/children" 2>/dev/null || true)
  # shellcheck disable=SC2086  # none or one process id
  [ -z "$first" ] || kill -KILL $first 2>/dev/null || true
  kill -KILL "$inside" 2>/dev/null || true
  wait "$inside" 2>/dev/null || true
  inside=
}
