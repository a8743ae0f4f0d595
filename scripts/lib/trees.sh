# shellcheck shell=bash disable=SC2154  # as_root is the caller's
# Sourced by the scripts that make Debian trees as root and change or remove
# them as a whole. A tree may have a file system mounted in it (debootstrap
# mounts /proc and /sys in its target; a killed one leaves them there): a
# recursive change would walk into the machine's own /proc and /sys, and a
# removal would stop half-way. So nothing here crosses a mount point, and
# nothing starts while one lies in the tree. Each runs through as_root (of
# scripts/lib/as-root.sh).

# unmounted TREE: fails, naming them, when anything is mounted at or below
# TREE in this mount namespace.
unmounted() {
  local tree mounts
  tree=$(realpath -m "$1")
  # findmnt writes a space in a mount point as \x20, which %b reads back.
  mounts=$(findmnt -rn -o TARGET | while IFS= read -r target; do
    printf -v target '%b' "$target"
    case $target in "$tree" | "$tree"/*) echo "  $target" ;; esac
  done)
  [ -z "$mounts" ] && return 0
  printf '%s: file systems are mounted in %s, so it is left as it is:\n%s\n' \
    "$(basename "$0")" "$tree" "$mounts" >&2
  echo "  (a run killed before it could unmount them leaves such; as root: umount --recursive each, then run this again)" >&2
  return 1
}

# hand_over TREE OWNER: every file of TREE, on its file system only, given
# to OWNER (user:group) and made readable and writable by that owner, as a
# tree that owner made would be.
hand_over() {
  [ -e "$1" ] || return 0
  unmounted "$1" || return
  "${as_root[@]}" find "$1" -xdev -exec chown -h "$2" {} + &&
    "${as_root[@]}" find "$1" -xdev ! -type l -exec chmod u+rwX {} +
}

# remove_tree TREE: TREE removed, with everything in it.
remove_tree() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  unmounted "$1" || return
  "${as_root[@]}" rm -rf --one-file-system "$1"
}
