#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is laid out as .clang-format says.
#   scripts/check-format.sh         lists the files clang-format would change; fails if any
#   scripts/check-format.sh --fix   formats them in place (the one command that formats the tree)
# The files: those git tracks (*.c, *.h, *.cpp, *.hpp); in a copy of the tree without
# git (the Debian 13 run of the test command), the same names found under the tree,
# leaving out the build trees and node_modules. Parts that must keep a layout of their
# own sit between "// clang-format off" and "// clang-format on".
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 2

fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null ||
  { echo "check-format: clang-format is missing (scripts/setup.sh test installs it)" >&2; exit 2; }

# A configuration this clang-format cannot read would make every file look unformatted.
if ! config_error=$(clang-format --dump-config 2>&1 >/dev/null) || [ -n "$config_error" ]; then
  echo "check-format: $(clang-format --version) cannot read .clang-format: $config_error" >&2
  exit 2
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
else
  while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
    find . \( -path ./build -o -name node_modules -o -name .git \) -prune -o \
      -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C or C++ files found under $root" >&2; exit 2; }

if $fix; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format -i || exit 1
  echo "check-format: formatted ${#files[@]} files with $(clang-format --version)"
  exit 0
fi

# One line a file that differs, whatever clang-format says about the lines themselves.
# shellcheck disable=SC2016  # $1 is the file, in the shell that xargs starts
differing=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c 'clang-format --dry-run --Werror "$1" 2>/dev/null || echo "$1"' sh | sort)
if [ -z "$differing" ]; then
  echo "check-format: ${#files[@]} files laid out as .clang-format says ($(clang-format --version))"
  exit 0
fi
echo "check-format: $(wc -l <<<"$differing") of ${#files[@]} files are not laid out as .clang-format says:"
sed 's/^/  /' <<<"$differing"
echo "what would change: clang-format --dry-run FILE; to format the tree: scripts/check-format.sh --fix"
exit 1
