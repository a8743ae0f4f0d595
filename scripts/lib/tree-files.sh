# shellcheck shell=bash
# Sourced by the scripts that copy the tree as it stands.
# tree_files ROOT: the tree's files, NUL-terminated, relative to ROOT:
# uncommitted changes included, without what git ignores. In a copy made
# from that list (no .git), everything in it but build/ and dist/.
tree_files() {
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done)
  else
    (cd "$1" && find . \( -path ./build -o -path ./dist \) -prune -o \( -type f -o -type l \) -printf '%P\0')
  fi
}
