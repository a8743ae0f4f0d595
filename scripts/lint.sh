#!/usr/bin/env bash
# Static analysis: shellcheck over every shell script in the tree, following
# what each sources; clang-tidy with the checks in .clang-tidy over every
# source file the Linux build compiles and, aimed at MinGW-w64's headers,
# every file the Windows build compiles and, aimed at Emscripten's, every file
# the page's build compiles; then cppcheck over all of src/. Any finding
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build/ci}
windows_build=${2:-build/windows-x64}
web_build=${3:-build/web}

# The tracked shell scripts: named *.sh, or started by a shell.
shell_scripts() {
  git ls-files | while read -r file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -q -E '^#!(/usr)?/bin/(env )?(ba|da)?sh( |$)'; then
      echo "$file"
    fi
  done
}
echo "shellcheck: $(shell_scripts | wc -l) shell scripts"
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

echo "clang-tidy: $(sources_of "$linux_build" | wc -l) files of the Linux build"
sources_of "$linux_build" | tidy -p "$linux_build"

# clang brings its own compiler headers; MinGW-w64's C++ and system headers
# come from its g++, without GCC's own intrinsics, which clang cannot read.
windows_headers=()
while read -r directory; do
  windows_headers+=("--extra-arg=-isystem$directory")
done < <(x86_64-w64-mingw32-g++ -std=c++20 -E -x c++ - -v </dev/null 2>&1 |
  sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '^ ' |
  grep -v -E '/lib/gcc/x86_64-w64-mingw32/[^/]+/include(-fixed)?$')
echo "clang-tidy: $(sources_of "$windows_build" | wc -l) files of the Windows build"
sources_of "$windows_build" | tidy -p "$windows_build" --extra-arg=--target=x86_64-w64-mingw32 "${windows_headers[@]}"

emscripten=/usr/share/emscripten
echo "clang-tidy: $(sources_of "$web_build" | wc -l) files of the web build"
sources_of "$web_build" | tidy -p "$web_build" --extra-arg=--target=wasm32-unknown-emscripten \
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
echo "lint: clean"
