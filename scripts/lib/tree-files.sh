# shellcheck shell=bash
# Sourced by the scripts that copy the tree as it stands.
# tree_files ROOT: the tree's files, NUL-terminated, relative to ROOT:
# uncommitted changes included, without what git ignores. In a copy made
# from that list (no .git of its own), everything in it but build/ and dist/.
tree_files() {
  # (A copy under the clone's build/ lies in the clone's work tree, ignored.)
  if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done)
  else
    (cd "$1" && find . \( -path ./build -o -path ./dist \) -prune -o \( -type f -o -type l \) -printf '%P\0')
  fi
}
