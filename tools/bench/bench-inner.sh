#!/bin/bash
# Inside the sandbox of tools/bench.sh: sets up X, the bus, kvwm and N tile
# packages, then measures each figure beside its floor (see bench.sh).
. "$KV_SRC/tests/system/lib.sh"
set -u
B=$KV_BUILD/tools/bench
W=/tmp/bench
mkdir -p "$W"
if [ "${KV_BENCH_QUICK:-0}" = 1 ]; then TILES=4; RUNS=1; TRACE_S=1; CALLS=20; SETTLE=1; else TILES=72; RUNS=5; TRACE_S=5; CALLS=300; SETTLE=3; fi
[ -n "${KV_BENCH_RUNS:-}" ] && RUNS=$KV_BENCH_RUNS
IM=/usr/bin/convert-im6.q16

# ------------------------------------------------------------ helpers
mkfifo "$W/never"; exec {NEVER}<>"$W/never"
nap() { read -r -t "$1" -u "$NEVER" _ || true; }         # sleep without a fork
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
lines() { local -a l=(); [ -f "$1" ] && mapfile -t l < "$1"; echo "${#l[@]}"; }
line_n() { sed -n "${2}p" "$1"; }                          # line $2 of file $1
# wait_more <file> <count> <seconds>: until the file has more than <count> lines
wait_more() {
  local end=$(( $(now_us) + $3 * 1000000 )) l
  while :; do
    local -a l=(); [ -f "$1" ] && mapfile -t l < "$1"
    [ "${#l[@]}" -gt "$2" ] && return 0
    [ "$(now_us)" -lt "$end" ] || return 1
    nap 0.003
  done
}
die() { echo "bench: $*" >&2; for f in /tmp/kvwm.log /tmp/kvtask.log; do [ -f $f ] && tail -5 $f >&2; done; exit 1; }
ready() { kv_poll 60 test -e /tmp/kvlumbra_ready || die "launcher not ready"; }

# ------------------------------------------------------------ set-up
echo "bench: $TILES tiles, $RUNS runs a figure, processor ${KV_BENCH_CPU:-?}"
kv_start_x 1920x1080
kv_start_bus
displaymoded >>/tmp/displaymoded.log 2>&1 &
"$IM" -size 1920x1080 gradient:'#204060-#000000' "$W/floor.png"
for i in $(seq -w 1 "$TILES"); do
  pkg=benchapp$i dir=$KV_ROOT/benchapp$i
  mkdir -p "$dir/kvlumbra" "$dir/CONTROL"
  printf 'export SAMPLE_APP=%s\n' "$pkg" > "$dir/CONTROL/env.sh"
  # a picture of its own for every tile, as real packages have
  n=$((10#$i))
  "$IM" -size 626x402 "gradient:$(printf '#%02x%02x%02x' $((n * 3 % 256)) $((n * 7 % 256)) $((255 - n)))-#0d2b5e" \
    "$dir/kvlumbra/$pkg.png"
  cat > "$dir/kvlumbra/$pkg.json" <<JSON
{ "app": { "name": "Tile $i", "icon": "$dir/kvlumbra/$pkg.png", "envi": "$dir/CONTROL/env.sh",
  "exec": "fakewin --name 'Tile $i'", "desc": "Bench tile $i", "show": "true", "ctrl": "fakewin", "sort": "" } }
JSON
done
# The launcher start script notes the time just before it execs the launcher.
cat > "$KV_ROOT/kvlumbra/bin/open_kvlumbra" <<'SH'
#!/bin/bash
t=$EPOCHREALTIME; echo "${t/./}" >> /tmp/bench/launch_t0
cd /usr/local/Stallhouse/kvlumbra/server/kvtask || exit 1
exec ./kvtask >> /tmp/kvtask.log 2>&1
SH
"$B/kv_bench_xwatch" kvtask 1920 "$W/launch_map" > "$W/xwatch1.out" 2>&1 &
"$B/kv_bench_xwatch" kvbenchfloor 1920 "$W/floor_map" > "$W/xwatch2.out" 2>&1 &
kv_poll 10 grep -q ready "$W/xwatch1.out" "$W/xwatch2.out"

start_kvwm() {
  "$KV_SERVER/kvwm" >>/tmp/kvwm.log 2>&1 &
  KV_KVWM_PID=$!
}
stop_kvwm() {
  kill -TERM "$KV_KVWM_PID" 2>/dev/null || true
  wait "$KV_KVWM_PID" 2>/dev/null || true
  for p in $(pidof kvtask); do kill -KILL "$p" 2>/dev/null || true; done
  kv_poll 10 eval '[ -z "$(pidof kvtask)" ]' || true
  rm -f /tmp/kvlumbra_ready
}
restart_launcher() {
  rm -f /tmp/kvlumbra_ready
  local p; p=$(kv_launcher_pid); [ -n "$p" ] && kill -KILL "$p"
}

# Warm-up: the first registration makes the tile pictures, the first
# launcher start the rescaled pictures.
start_kvwm
kv_wait_bus_name com.korvane.kvwm 20 || die "kvwm did not start"
"$KV_SERVER/kvregister" >>/tmp/kvregister.log 2>&1 || die "kvregister failed"
restart_launcher; ready
[ "${KV_BENCH_QUICK:-0}" = 1 ] || { restart_launcher; ready; }

# ------------------------------------------------------------ statistics
RESULTS=()
# figure <label> <unit> <must reach> <values> [-- <floor values>]
figure() {
  local label=$1 unit=$2 must=$3; shift 3
  local vals=() floor=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vals+=("$1"); shift; done
  [ "${1:-}" = -- ] && { shift; floor=("$@"); }
  local line
  line=$(printf '%s\n' "${vals[@]}" | sort -g | awk -v label="$label" -v unit="$unit" -v must="$must" \
      -v floor="$(printf '%s\n' "${floor[@]:-}" | sort -g | awk 'NF { a[n++] = $1 } END { if (n) print a[int(n/2)]; }')" '
    { a[n++] = $1 }
    END {
      med = a[int(n/2)]
      s = sprintf("%-46s median %9.1f %-3s spread %.1f-%.1f", label, med, unit, a[0], a[n-1])
      if (floor != "") s = s sprintf("  floor %8.1f  ratio %6.2fx", floor, floor > 0 ? med / floor : 0)
      print s "  (must reach " must ")"
    }')
  RESULTS+=("$line")
  echo "$line"
}

# ------------------------------------------------------------ launcher start
L=() F=()
for r in $(seq "$RUNS"); do
  m0=$(lines "$W/floor_map"); t0=$(now_us)
  "$B/kv_bench_gtkmap" "$W/floor.png" & fp=$!
  wait_more "$W/floor_map" "$m0" 20 || die "floor window not mapped"
  t1=$(line_n "$W/floor_map" $((m0 + 1)))
  F+=("$(( (t1 / 1000 - t0) ))e-3")
  kill "$fp"; wait "$fp" 2>/dev/null
done
# the launcher may restart itself once an app window went away: let it settle
nap "$SETTLE"; ready; nap 1
for r in $(seq "$RUNS"); do
  n0=$(lines "$W/launch_t0"); m0=$(lines "$W/launch_map")
  restart_launcher
  wait_more "$W/launch_t0" "$n0" 30 || die "launcher not started again"
  wait_more "$W/launch_map" "$m0" 30 || die "home window not mapped"
  t0=$(line_n "$W/launch_t0" $((n0 + 1))); t1=$(line_n "$W/launch_map" $((m0 + 1)))
  L+=("$(( (t1 / 1000 - t0) ))e-3")
  ready; nap 0.5
done
figure "launcher exec -> home mapped, $TILES tiles" ms "<= 8x" "${L[@]}" -- "${F[@]}"

# ------------------------------------------------------------ idle launcher
nap "$SETTLE"
LP=$(kv_launcher_pid)
rss=$(awk '/^VmRSS/ { print $2 / 1024 }' "/proc/$LP/status")
priv=$(awk '/^Private_(Clean|Dirty)/ { s += $2 } END { print s / 1024 }' "/proc/$LP/smaps_rollup")
figure "launcher RSS, home idle" MB "<= 60 MB" "$rss"
figure "launcher private memory, home idle" MB "-" "$priv"
timeout -s INT "$TRACE_S" strace -f -qq -p "$LP" -e trace=openat,open -o "$W/tick.strace" 2>/dev/null || true
ticks=$(( TRACE_S * 2 ))
scans=$(grep -c '"/proc", O_RDONLY.*O_DIRECTORY' "$W/tick.strace" || true)
opens=$(grep -c '"/proc/' "$W/tick.strace" || true)
figure "launcher idle tick: /proc scans a tick" "" "<= 1" "$(awk -v s="$scans" -v t="$ticks" 'BEGIN { print s / t }')"
figure "launcher idle tick: /proc opens a tick" "" "-" "$(awk -v s="$opens" -v t="$ticks" 'BEGIN { print s / t }')"

# ------------------------------------------------------------ kvtask_list
bytes=$("$B/kv_bench_dbus" dump "$W/payload") || die "kvtask_list failed"
"$B/kv_bench_dbus" serve "$W/payload" >"$W/peer.log" 2>&1 & PEER=$!
kv_wait_bus_name com.korvane.kvbench 10 || die "peer did not start"
K=() KF=()
for r in $(seq "$RUNS"); do
  K+=("$("$B/kv_bench_dbus" list kvwm "$CALLS")")
  KF+=("$("$B/kv_bench_dbus" list peer "$CALLS")")
done
figure "kvwm kvtask_list ($bytes bytes)" us "<= 1.2x" "${K[@]}" -- "${KF[@]}"
KVWM_RSS=$(awk '/^VmRSS/ { print $2 / 1024 }' "/proc/$KV_KVWM_PID/status")

# ------------------------------------------------------------ CGI pages
C=() CF=()
for r in $(seq "$RUNS"); do
  C+=("$("$B/kv_bench_exec" 20 "$KV_WEBMAN/cropping.cgi" --act get_cropping)")
  CF+=("$("$B/kv_bench_exec" 20 /bin/true)")
done
figure "CGI page (cropping --act get_cropping)" us "keep 1.5-2x" "${C[@]}" -- "${CF[@]}"

# ------------------------------------------------------------ kvregister
R=() RF=()
for r in $(seq "$RUNS"); do
  stop_kvwm; start_kvwm
  kv_wait_bus_name com.korvane.kvwm 20 || die "kvwm did not start"
  ready; nap 1
  t0=$(now_us)
  "$KV_SERVER/kvregister" >>/tmp/kvregister.log 2>&1
  t1=$(now_us)
  R+=("$(( t1 - t0 ))e-3")
  RF+=("$("$B/kv_bench_dbus" add 84)e-3")
done
figure "kvregister, $TILES tiles, pictures cached" ms "<= 20x" "${R[@]}" -- "${RF[@]}"

# ------------------------------------------------------------ boot
BT=() BF=()
for r in $(seq "$RUNS"); do
  stop_kvwm
  # floor: the bare program without a window manager
  m0=$(lines "$W/floor_map"); t0=$(now_us)
  "$B/kv_bench_gtkmap" "$W/floor.png" & fp=$!
  wait_more "$W/floor_map" "$m0" 20 || die "floor window not mapped"
  t1=$(line_n "$W/floor_map" $((m0 + 1)))
  BF+=("$(( t1 / 1000 - t0 ))e-3")
  kill "$fp"; wait "$fp" 2>/dev/null
  nap 0.5
  # kvwm, then kvregister, then the launcher started again with the tiles
  t0=$(now_us)
  start_kvwm
  until kv_bus_has_name com.korvane.kvwm; do nap 0.005; done
  "$KV_SERVER/kvregister" >>/tmp/kvregister.log 2>&1
  m0=$(lines "$W/launch_map")
  restart_launcher
  wait_more "$W/launch_map" "$m0" 30 || die "home window not mapped after boot"
  t1=$(line_n "$W/launch_map" $((m0 + 1)))
  BT+=("$(( t1 / 1000 - t0 ))e-3")
  ready
done
figure "boot: kvwm -> kvregister -> home mapped" ms "<= 55x" "${BT[@]}" -- "${BF[@]}"
figure "kvwm RSS (keep)" MB "keep" "$KVWM_RSS"

# ------------------------------------------------------------ clock screensaver
# The launcher's share of a processor while its clock screensaver is up:
# idle in front for the shortest idle time (60 s), then its user and
# system time over 20 s of clock.
bench_clock_cpu() {
  local secs=20 lp windows t0 t1 c0 c1
  [ "${KV_BENCH_QUICK:-0}" = 1 ] && secs=5
  printf 'screen_type = 2\nscreen_time = 60\n' > "$KV_APPCONF/screensaver"
  lp=$(kv_launcher_pid) || die "no launcher for the clock"
  windows=$(xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | wc -l)
  kv_poll 120 eval '[ "$(xdotool search --onlyvisible --name "^kvtask\$" 2>/dev/null | wc -l)" -gt '"$windows"' ]' ||
    die "clock screensaver not shown"
  nap 2
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$lp/stat"; }
  c0=$(cpu_ticks); t0=$(now_us)
  nap "$secs"
  c1=$(cpu_ticks); t1=$(now_us)
  figure "launcher CPU, clock screensaver ($secs s)" % "<= 15 %" \
    "$(awk -v c=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" -v us=$((t1 - t0)) 'BEGIN { print 100 * c / hz / (us / 1e6) }')"
  rm -f "$KV_APPCONF/screensaver"
}
bench_clock_cpu

kill "$PEER" 2>/dev/null || true
stop_kvwm
echo
echo "=== summary (processor ${KV_BENCH_CPU:-?}, $RUNS runs a figure) ==="
printf '%s\n' "${RESULTS[@]}"
exit 0
