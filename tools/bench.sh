#!/bin/bash
# Speed benchmark of the launcher, kvregister and kvwm's tile list, each
# beside its floor measured in the same run, inside a private sandbox (like
# the system tests) pinned to one processor.
#   sudo tools/bench.sh [--quick] [--build DIR] [--cpu N] [--runs N]
# --quick: few tiles and runs, only to show that every measurement works.
# Prints one line per figure: median, spread (min-max), floor, ratio.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd -P)
BUILD=$SRC/build
QUICK=0
CPU=""
RUNS=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) QUICK=1 ;;
    --build) BUILD=$2; shift ;;
    --cpu) CPU=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$(id -u)" != 0 ]; then
  echo "bench.sh: needs root for the sandbox; skipped"
  exit 77
fi
for t in kv_bench_gtkmap kv_bench_paint kv_bench_dbus kv_bench_exec; do
  [ -x "$BUILD/tools/bench/$t" ] || { echo "bench.sh: $BUILD/tools/bench/$t missing: build first" >&2; exit 1; }
done
[ -d "$BUILD/stage/usr/local/Stallhouse" ] || { echo "bench.sh: build the kv_stage target first" >&2; exit 1; }
# The last processor by default: the first ones carry the most other work.
[ -n "$CPU" ] || CPU=$(( $(nproc) - 1 ))
export KV_SRC=$SRC KV_BUILD=$BUILD KV_BENCH_QUICK=$QUICK KV_BENCH_RUNS=$RUNS KV_BENCH_CPU=$CPU
exec taskset -c "$CPU" "$SRC/tests/system/sandbox.sh" "$SRC/tools/bench/bench-inner.sh"
