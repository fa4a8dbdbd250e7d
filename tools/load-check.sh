#!/bin/bash
# Runs the whole test command (tools/test.sh) N times on a busy machine:
# each run builds from scratch into fresh build trees in a temporary folder
# while stress-ng keeps every core busy, and its failures are printed: the
# tests ctest counted as failed in each phase, and the tests of the
# sanitizer phases that passed only on their second run.  A developer's
# tool for finding tests that fail under load; CI does not run it.
#   tools/load-check.sh [-R regex] [-k] N
#     -R regex  only the tests the regex matches (KV_TEST_REGEX of test.sh)
#     -k        keep the build trees (else only the logs are kept)
# Logs: one per run in the folder printed at the start.  The compiler cache
# still serves the builds; CCACHE_DISABLE=1 makes them compile everything.
set -uo pipefail

usage() { echo "usage: $0 [-R regex] [-k] N" >&2; exit 2; }
REGEX="" KEEP=0
while getopts "R:k" opt; do
  case $opt in
    R) REGEX=$OPTARG ;;
    k) KEEP=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# = 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
RUNS=$1

# The sandboxes of the system tests need root (test.sh says the same).
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E "$0" "$@"; fi
  echo "$0: run as root (no sudo here)" >&2
  exit 1
fi
command -v stress-ng >/dev/null || { echo "$0: stress-ng missing (tools/setup.sh installs it)" >&2; exit 1; }

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kv-load.XXXXXX")
STRESS=""
stop_stress() {
  if [ -n "$STRESS" ]; then
    kill "$STRESS" 2>/dev/null
    wait "$STRESS" 2>/dev/null
    STRESS=""
  fi
}
trap 'stop_stress; exit 130' INT TERM
trap stop_stress EXIT
echo "load check: $RUNS run(s), logs in $WORK"

# report <log>: per phase (ctest's "Test project <tree>" line starts one),
# the tests counted as failed and those that passed only on a second try.
report() {
  awk '
    function flush() {
      if (phase == "") return
      printf "  %s:%s\n", phase, (failed == "" && again == "") ? " all passed" : ""
      if (failed != "") printf "    failed:%s\n", failed
      if (again != "") printf "    passed on the second run:%s\n", again
    }
    /^Test project / { flush(); phase = $3; sub(".*/", "", phase); failed = ""; again = "";
                       infail = 0; delete bad; next }
    / Test +#[0-9]+: / {
      name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
      if ($0 ~ /\*\*\*|Not Run/) bad[name] = 1
      else if ($0 ~ /Passed/ && (name in bad)) { again = again " " name; delete bad[name] }
    }
    /^The following tests FAILED:/ { infail = 1; next }
    infail && /^[ \t]+[0-9]+ - / { n = $0; sub(/^[ \t]+[0-9]+ - /, "", n); failed = failed " " n; next }
    infail { infail = 0 }
    END { flush() }' "$1"
}

STATUS=0
for run in $(seq "$RUNS"); do
  dir=$WORK/run$run
  mkdir -p "$dir"
  stress-ng --cpu "$(nproc)" --quiet >/dev/null 2>&1 &
  STRESS=$!
  start=$(date +%s)
  KV_BUILD_DIR=$dir/build KV_ASAN_DIR=$dir/build-asan KV_TSAN_DIR=$dir/build-tsan \
    KV_TEST_REGEX=$REGEX "$ROOT/tools/test.sh" >"$WORK/run$run.log" 2>&1
  rc=$?
  stop_stress
  secs=$(( $(date +%s) - start ))
  echo "run $run: exit $rc after $((secs / 60)) min $((secs % 60)) s ($WORK/run$run.log)"
  report "$WORK/run$run.log"
  phases=$(grep -c '^Test project ' "$WORK/run$run.log")
  [ "$rc" = 0 ] || echo "  (test.sh stopped after $phases test phase(s); the log's end says why)"
  [ "$rc" = 0 ] || STATUS=1
  [ "$KEEP" = 1 ] || rm -rf "$dir"
done
exit "$STATUS"
