#!/usr/bin/env bash
# Static analysis: shellcheck over every shell script in the tree, following
# what each sources; clang-tidy with the checks in .clang-tidy over every
# source file the Linux build compiles and, aimed at MinGW-w64's headers,
# every file the Windows build compiles and, aimed at Emscripten's, every file
# the page's build compiles; then cppcheck over all of src/. Any finding
# fails, and so does a build that was not configured or gave no file to
# lint; a build left out on purpose is named in the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/usage.sh
usage="usage: scripts/lint.sh [--skip linux|windows|web]... [LINUX_BUILD [WINDOWS_BUILD [WEB_BUILD]]]
Runs shellcheck, clang-tidy and cppcheck; fails on any finding. clang-tidy
reads the files each build compiles from its compile_commands.json: the
configured folders build/ci (cmake --preset ci), build/windows-x64 (cmake
--preset windows-x64) and build/web (cmake --preset web), or those given.
--skip leaves that build out, which the last line then names."
declare -A builds=([linux]=build/ci [windows]=build/windows-x64 [web]=build/web)
declare -A skipped=()
folders=()
while [ $# -gt 0 ]; do
  case $1 in
    --skip)
      if [ $# -lt 2 ] || [ -z "${builds[$2]+set}" ]; then usage_exit "$1 ${2:-}"; fi
      skipped[$2]=1
      shift 2 ;;
    -*) usage_exit "$1" ;;
    *) folders+=("$1"); shift ;;
  esac
done
[ ${#folders[@]} -le 3 ] || usage_exit "${folders[3]}"
parts=(linux windows web)
for index in "${!folders[@]}"; do builds[${parts[index]}]=${folders[index]}; done
declare -A names=([linux]="the Linux build" [windows]="the Windows build" [web]="the page's build")
declare -A presets=([linux]=ci [windows]=windows-x64 [web]=web)
# Each build to lint must be configured: a part not linted is a failure.
for part in "${parts[@]}"; do
  [ -z "${skipped[$part]:-}" ] || continue
  [ -f "${builds[$part]}/compile_commands.json" ] || {
    echo "lint: ${builds[$part]} has no compile_commands.json, so ${names[$part]} cannot be linted: configure it (cmake --preset ${presets[$part]}), or leave it out with --skip $part" >&2
    exit 1
  }
done

# The tracked shell scripts: named *.sh, or started by a shell.
shell_scripts() {
  git ls-files | while read -r file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q -E '^#!(/usr)?/bin/(env )?(ba|da)?sh( |$)'; then
      echo "$file"
    fi
  done
}
scripts=$(shell_scripts | wc -l)
echo "shellcheck: $scripts shell scripts"
[ "$scripts" -gt 0 ] || { echo "lint: no shell script found to check" >&2; exit 1; }
shell_scripts | xargs shellcheck --external-sources

# The tracked sources under src/ that a build's compile_commands.json lists.
sources_of() {
  git ls-files 'src/*.cpp' | while read -r file; do
    if grep -q "\"file\": \"$PWD/$file\"" "$1/compile_commands.json"; then echo "$file"; fi
  done
}

# clang-tidy over the files on standard input; prints and fails on any finding.
tidy() {
  local findings
  findings=$(xargs -P "$(nproc)" -n 1 clang-tidy --quiet "$@" 2>&1 |
    grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true)
  if grep -q -E '(warning|error):' <<<"$findings"; then
    echo "$findings"
    return 1
  fi
}

# lint_build PART CLANG-TIDY-ARGUMENTS...: clang-tidy over the files that
# part's build compiles; fails when there is none.
lint_build() {
  local part=$1 build=${builds[$1]} files
  shift
  files=$(sources_of "$build")
  echo "clang-tidy: $(grep -c . <<<"$files" || true) files of ${names[$part]} ($build)"
  [ -n "$files" ] || {
    echo "lint: $build/compile_commands.json names no file of src/, so ${names[$part]} was not linted: configure it afresh (cmake --preset ${presets[$part]})" >&2
    return 1
  }
  tidy -p "$build" "$@" <<<"$files"
}

[ -n "${skipped[linux]:-}" ] || lint_build linux

# clang brings its own compiler headers; MinGW-w64's C++ and system headers
# come from its g++, without GCC's own intrinsics, which clang cannot read.
if [ -z "${skipped[windows]:-}" ]; then
  windows_headers=()
  while read -r directory; do
    windows_headers+=("--extra-arg=-isystem$directory")
  done < <(x86_64-w64-mingw32-g++ -std=c++20 -E -x c++ - -v </dev/null 2>&1 |
    sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '^ ' |
    grep -v -E '/lib/gcc/x86_64-w64-mingw32/[^/]+/include(-fixed)?$')
  lint_build windows --extra-arg=--target=x86_64-w64-mingw32 "${windows_headers[@]}"
fi

emscripten=/usr/share/emscripten
[ -n "${skipped[web]:-}" ] || lint_build web --extra-arg=--target=wasm32-unknown-emscripten \
  --extra-arg=--sysroot=$emscripten/cache/sysroot --extra-arg=-D__EMSCRIPTEN__

# EM_JS, which holds the web layer's JavaScript, read as the macro it is. A
# newer cppcheck (trixie's 2.17) limits its analysis of branches by default,
# says so and fails: where it knows the option, it is told to follow every
# branch.
echo "cppcheck: src/"
every_branch=()
! cppcheck --help | grep -q -e '--check-level' || every_branch=(--check-level=exhaustive)
cppcheck --enable=warning,performance,portability --std=c++20 --inline-suppr --quiet "${every_branch[@]}" \
  --error-exitcode=1 -I src --include=$emscripten/system/include/emscripten/em_js.h src
left_out=()
for part in "${parts[@]}"; do [ -z "${skipped[$part]:-}" ] || left_out+=("${names[$part]} (--skip $part)"); done
if [ ${#left_out[@]} -eq 0 ]; then
  echo "lint: clean"
else
  joined=$(printf '%s, ' "${left_out[@]}")
  echo "lint: clean, but left out: ${joined%, }"
fi
