#!/usr/bin/env bash
# Installs whatever is missing, builds everything and runs every test.
# Each check is one `step` below; every step runs, a summary follows, and
# the exit status is non-zero when any step failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

passed=()
failed=()
# step NAME COMMAND...: runs one check and records its outcome.
step() {
  local name=$1
  shift
  echo
  echo "=== $name"
  if "$@"; then
    passed+=("$name")
  else
    failed+=("$name (status $?)")
  fi
}

# ctest_in DIR [ctest options...]: every test of a build, with the output of failures.
ctest_in() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$(build_jobs)" "$@"
}

install_missing "${ZENTIO_PACKAGES[@]}" || exit 1

build="$ZENTIO_ROOT/build"
step "build" configure_and_build "$build"
step "tests" ctest_in "$build"

echo
echo "=== summary"
for name in "${passed[@]}"; do echo "passed: $name"; done
for name in "${failed[@]}"; do echo "FAILED: $name"; done
[ ${#failed[@]} -eq 0 ]
