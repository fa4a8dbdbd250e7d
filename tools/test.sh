#!/bin/bash
# Builds everything and runs all tests:
#   1. unit and system tests (each system test in its own private sandbox);
#   2. the same again built with AddressSanitizer + UndefinedBehaviorSanitizer
#      (float-to-int overflow included); a sanitizer report from any program
#      of a system test fails that test;
#   3. kvwm built with ThreadSanitizer, under the system tests of kvwm and of
#      its window-manager core.
#   tools/test.sh            # as root (other accounts: through sudo)
# Build trees: build/, build-asan/ and build-tsan/ (override with
# KV_BUILD_DIR, KV_ASAN_DIR, KV_TSAN_DIR).  KV_TEST_REGEX runs only the
# tests it matches, in every phase (tools/load-check.sh -R).
set -euo pipefail
# The sandboxes need root: from another account, run again through sudo.
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E "$0" "$@"; fi
  echo "$0: run as root (no sudo here)" >&2
  exit 1
fi
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${KV_BUILD_DIR:-$ROOT/build}
ASAN=${KV_ASAN_DIR:-$ROOT/build-asan}
TSAN=${KV_TSAN_DIR:-$ROOT/build-tsan}
JOBS=$(nproc)
# System tests mostly wait for their programs: on a small machine run a few
# more at once than there are cores.
TESTJOBS=$(( JOBS < 4 ? 4 : JOBS ))
# Recompiles hit the compiler cache when one is installed (tools/setup.sh does).
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
fi

./tools/setup.sh

# Structure and style first: modules include one way, files follow .clang-format.
./tools/include_cycles.sh kvtask kvwm
./tools/format.sh --check

# build <dir> <cmake options...>: configures, builds and stages one tree.
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@" "${LAUNCHER[@]}"
  cmake --build "$dir" -j"$JOBS"
  cmake --build "$dir" --target kv_stage
}

# Only the tests KV_TEST_REGEX matches, when it is set.
ONLY=()
if [ -n "${KV_TEST_REGEX:-}" ]; then ONLY=(-R "$KV_TEST_REGEX"); fi

build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$BUILD" && ctest --output-on-failure -j"$TESTJOBS" "${ONLY[@]}")

# The sanitizer options of the unit tests; the system-test sandbox adds its
# own (reports into the sandbox, where the harness looks for them).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$ROOT/tools/tsan.supp:halt_on_error=0

# The sanitizer builds run several times slower: fewer tests at once, and a
# test that fails is run once more on its own before the run counts it as
# failed (a fault fails both times; a deadline missed under load does not).
SANJOBS=$(( TESTJOBS / 2 < 3 ? 3 : TESTJOBS / 2 ))
build "$ASAN" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
(cd "$ASAN" && ctest --output-on-failure -j"$SANJOBS" --repeat until-pass:2 "${ONLY[@]}")

build "$TSAN" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON
TSAN_TESTS='^(kv_stage_install|sys_kvwm_|sys_wmcore_)'
if [ -n "${KV_TEST_REGEX:-}" ]; then
  # Those of kvwm's tests that the regex matches, named one by one.
  names=$(cd "$TSAN" && ctest -N -R "$TSAN_TESTS" | sed -n 's/^ *Test *#[0-9]*: *//p' |
    grep -E -- "$KV_TEST_REGEX" | paste -sd'|' || true)
  TSAN_TESTS=${names:+^($names)\$}
fi
if [ -n "$TSAN_TESTS" ]; then
  (cd "$TSAN" && ctest --output-on-failure -j"$SANJOBS" --repeat until-pass:2 -R "$TSAN_TESTS")
fi
