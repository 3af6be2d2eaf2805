#!/usr/bin/env bash
# Checks the C++ sources against the repository's .clang-format and .clang-tidy:
# every tracked C++ file must be formatted, and clang-tidy must find nothing in
# any project .cpp file of the build. Fails on the first unformatted file or
# any tidy warning, after printing all of them.
#   scripts/lint.sh [--analyzer] [build dir, default build] [Windows build dir]
# --analyzer adds clang's static analyzer (clang-analyzer-*), which .clang-tidy
# leaves off for its cost: a minute or two a file.
# The build dir gives clang-tidy its compile_commands.json and Qt's generated
# headers; without one it is configured and built first. A Windows build dir
# (the MinGW-w64 cross build) gives the commands of the files only Windows
# compiles; clang-tidy then parses them as MinGW-w64 code, with MinGW's C++
# library and Windows headers.
#   ZENTIO_LINT_JOBS   clang-tidy processes at once (default 4)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

extra_checks=()
if [ "${1:-}" = --analyzer ]; then
  extra_checks=(-checks=clang-analyzer-*,-clang-analyzer-optin.performance.Padding,-clang-analyzer-cplusplus.NewDeleteLeaks)
  shift
fi
build_dir=${1:-$ZENTIO_ROOT/build}
windows_build_dir=${2:-}
jobs=${ZENTIO_LINT_JOBS:-4}

install_missing clang-format-14 clang-tidy-14 || exit 1

cd "$ZENTIO_ROOT" || exit 1
if [ ! -f "$build_dir/compile_commands.json" ]; then
  configure_and_build "$build_dir" || exit 1
fi

status=0

# The project's C++ files with the given endings: git's list where this is a
# git work tree, else every such file outside the build folders (a tree
# unpacked from an archive, a machine without git).
source_files() {
  if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "${@/#/*}"
  else
    local patterns=() ending
    for ending in "$@"; do patterns+=(-o -name "*$ending"); done
    find . \( -path './build*' -o -path './.git' \) -prune -o -type f \( "${patterns[@]:1}" \) -print \
      | sed 's|^\./||' | sort
  fi
}

echo "=== clang-format"
mapfile -t formatted < <(source_files .cpp .h)
if ! clang-format-14 --dry-run --Werror "${formatted[@]}"; then
  echo "clang-format: files above are not formatted (clang-format-14 -i FILE mends them)" >&2
  status=1
fi

echo "=== clang-tidy"
# The project's .cpp files that the build compiles; the others (fuzzers, the
# other system's backend) have no compile command here and are named.
# The files a build compiles, each as its real path.
compiled_files() {
  python3 - "$1/compile_commands.json" <<'EOF'
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.realpath(os.path.join(entry["directory"], entry["file"])))
EOF
}
mapfile -t compiled < <(compiled_files "$build_dir")
declare -A in_build=() in_windows_build=()
for file in "${compiled[@]}"; do in_build[$file]=1; done
if [ -n "$windows_build_dir" ]; then
  while read -r file; do in_windows_build[$file]=1; done < <(compiled_files "$windows_build_dir")
fi
checked=()
checked_for_windows=()
for file in $(source_files .cpp); do
  absolute=$(realpath "$file")
  if [ -n "${in_build[$absolute]:-}" ]; then
    checked+=("$absolute")
  elif [ -n "${in_windows_build[$absolute]:-}" ]; then
    checked_for_windows+=("$absolute")
  else
    echo "not in the build, not checked: $file"
  fi
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if command -v run-clang-tidy-14 >/dev/null; then
  # run-clang-tidy takes regular expressions: each file as one, matched whole.
  patterns=()
  for file in "${checked[@]}"; do patterns+=("^$(printf '%s' "$file" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"); done
  run-clang-tidy-14 -clang-tidy-binary "$(command -v clang-tidy-14)" -p "$build_dir" -j "$jobs" -quiet "${extra_checks[@]}" \
    "${patterns[@]}" >"$log" 2>&1
  tidy_status=$?
else
  printf '%s\0' "${checked[@]}" \
    | xargs -0 -n 1 -P "$jobs" clang-tidy-14 -p "$build_dir" --quiet "${extra_checks[@]}" >"$log" 2>&1
  tidy_status=$?
fi
if [ ${#checked_for_windows[@]} -gt 0 ]; then
  # MinGW-w64's C++ library and Windows headers; clang brings its own
  # intrinsics, which GCC's own include folder would replace with GCC's.
  windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
  while read -r folder; do
    windows_args+=("--extra-arg=-isystem$folder")
  done < <(x86_64-w64-mingw32-g++-posix -E -x c++ - -v </dev/null 2>&1 |
    sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ /.*/c++' | sed 's/^ //')
  windows_args+=(--extra-arg=-isystem/usr/x86_64-w64-mingw32/include)
  printf '%s\0' "${checked_for_windows[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy-14 -p "$windows_build_dir" --quiet "${extra_checks[@]}" "${windows_args[@]}" \
      >>"$log" 2>&1 || tidy_status=1
fi
# run-clang-tidy always colours; its commands and clang-tidy's own counts
# ("N warnings generated") go, the findings stay.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^[^ ]*clang-tidy-14 |^Running clang-tidy|^Enabled checks|^$' "$log"
findings=$(grep -c -E ': (warning|error): ' "$log")
echo "clang-tidy: $((${#checked[@]} + ${#checked_for_windows[@]})) files (${#checked_for_windows[@]} of the Windows build), $findings findings"
if [ "$findings" -ne 0 ] || [ "$tidy_status" -ne 0 ]; then
  status=1
fi
exit $status
