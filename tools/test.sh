#!/bin/bash
# Builds everything and runs all tests: unit and system tests (each system
# test in its own private sandbox), then the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer.
#   tools/test.sh            # from the repository root
# Build trees: build/ and build-asan/ (override with KV_BUILD_DIR, KV_ASAN_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${KV_BUILD_DIR:-$ROOT/build}
ASAN=${KV_ASAN_DIR:-$ROOT/build-asan}
JOBS=$(nproc)
# Recompiles hit the compiler cache when one is installed (tools/setup.sh does).
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
fi

./tools/setup.sh

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}"
cmake --build "$BUILD" -j"$JOBS"
cmake --build "$BUILD" --target kv_stage
(cd "$BUILD" && ctest --output-on-failure -j"$JOBS")

cmake -S "$ROOT" -B "$ASAN" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON "${LAUNCHER[@]}"
cmake --build "$ASAN" -j"$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$ASAN" && ctest --output-on-failure -L unit -j"$JOBS")
