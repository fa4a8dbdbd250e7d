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
# No helper forks while a figure is being timed: the clock is read from
# $EPOCHREALTIME, and the waiting is done by the C probes (kv_bench_paint,
# kv_bench_dbus waitname) while the shell blocks in a read.
mkfifo "$W/never"; exec {NEVER}<>"$W/never"
nap() { read -r -t "$1" -u "$NEVER" _ || true; }         # sleep without a fork
NOW=0
clock() { NOW=${EPOCHREALTIME/./}; }                       # microseconds into NOW
COUNT=0
count_lines() { local -a l=(); [ -f "$1" ] && mapfile -t l < "$1"; COUNT=${#l[@]}; }
line_n() { sed -n "${2}p" "$1"; }                          # line $2 of file $1
die() { echo "bench: $*" >&2; for f in /tmp/kvwm.log /tmp/kvtask.log "$W/paint.err"; do [ -f $f ] && tail -5 $f >&2; done; exit 1; }
ready() { kv_poll 60 test -e /tmp/kvlumbra_ready || die "launcher not ready"; }

# The 12 tiles of a page (picture and name) at 1920x1080: columns 396 apart
# from x 231, rows 270 apart from y 260; the pixel check samples them.
TILE_RECTS=""
for i in $(seq 0 11); do TILE_RECTS+="$(( (i % 4) * 396 + 231 )),$(( (i / 4) * 270 + 260 )),269,248;"; done
TILE_RECTS=${TILE_RECTS%;}
# learn <ref>: the tiles as the screen shows them now become the reference.
learn() { "$B/kv_bench_paint" learn "$W/$1.ref" "$TILE_RECTS" || die "cannot sample the screen"; }
# paint_start <ref> <window name|-> <trigger...>: a damage watcher that ends
# when the tiles show the reference; returns once it watches.
PW=""; PW_PID=""
paint_start() {
  local ref=$1 name=$2; shift 2
  exec {PW}< <(exec "$B/kv_bench_paint" wait "$W/$ref.ref" "$TILE_RECTS" "$name" 60 "$@" 2>>"$W/paint.err")
  PW_PID=$!
  local l=""
  read -r -t 20 -u "$PW" l && [ "$l" = ready ] || die "paint watcher did not start"
}
# paint_end: waits for the watcher's line; P_T0 P_MAP P_PAINT (µs) P_PID.
paint_end() {
  P_T0=0 P_MAP=0 P_PAINT=0 P_PID=""
  read -r -t 90 -u "$PW" P_T0 P_MAP P_PAINT P_PID || { exec {PW}<&-; die "not painted: $*"; }
  exec {PW}<&-
  wait "$PW_PID" 2>/dev/null || true
}
ms() { echo "$(( ($1 - $2) / 1000 )).$(( ($1 - $2) % 1000 / 100 ))"; }    # µs difference in ms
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
xdotool mousemove 1919 0   # the pointer off every tile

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
# References of the pixel check: the home page as a fresh launcher paints
# it (focus on the first tile) and the floor's picture under kvwm.
nap "$SETTLE"; learn home
"$B/kv_bench_gtkmap" "$W/floor.png" & fp=$!
nap 2; learn floor_wm
kill "$fp"; wait "$fp" 2>/dev/null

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
# Both timed to painted: the tiles at their final pixels (the floor: its
# picture over the same regions), seen by the damage watcher.
L=() LM=() F=()
for r in $(seq "$RUNS"); do
  paint_start floor_wm kvbenchfloor spawn "$B/kv_bench_gtkmap" "$W/floor.png"
  paint_end "floor window"
  F+=("$(ms "$P_PAINT" "$P_T0")")
  kill "$P_PID"; nap 0.3
done
# the launcher may restart itself once an app window went away: let it settle
nap "$SETTLE"; ready; nap 1
for r in $(seq "$RUNS"); do
  count_lines "$W/launch_t0"; n0=$COUNT
  paint_start home kvtask signal
  kill -USR1 "$PW_PID"
  restart_launcher
  paint_end "home page after a launcher restart"
  t0=$(line_n "$W/launch_t0" $((n0 + 1)))
  [ -n "$t0" ] || die "launcher not started again"
  L+=("$(ms "$P_PAINT" "$t0")"); LM+=("$(ms "$P_MAP" "$t0")")
  ready; nap 0.5
done
figure "launcher exec -> home painted, $TILES tiles" ms "<= 4x" "${L[@]}" -- "${F[@]}"
figure "launcher exec -> home mapped (for reference)" ms "-" "${LM[@]}"

# ------------------------------------------------------------ idle launcher
nap "$SETTLE"
LP=$(kv_launcher_pid)
rss=$(awk '/^VmRSS/ { print $2 / 1024 }' "/proc/$LP/status")
anon=$(awk '/^RssAnon/ { print $2 / 1024 }' "/proc/$LP/status")
priv=$(awk '/^Private_(Clean|Dirty)/ { s += $2 } END { print s / 1024 }' "/proc/$LP/smaps_rollup")
figure "launcher RSS, home idle" MB "<= 40 MB" "$rss"
figure "launcher RssAnon, home idle" MB "-" "$anon"
figure "launcher private memory, home idle" MB "-" "$priv"
timeout -s INT "$TRACE_S" strace -f -qq -p "$LP" -e trace=openat,open -o "$W/tick.strace" 2>/dev/null || true
ticks=$(( TRACE_S * 2 ))
scans=$(grep -c '"/proc", O_RDONLY.*O_DIRECTORY' "$W/tick.strace" || true)
opens=$(grep -c '"/proc/' "$W/tick.strace" || true)
figure "launcher idle tick: /proc scans a tick" "" "<= 1" "$(awk -v s="$scans" -v t="$ticks" 'BEGIN { print s / t }')"
figure "launcher idle tick: /proc opens a tick" "" "-" "$(awk -v s="$opens" -v t="$ticks" 'BEGIN { print s / t }')"

# ------------------------------------------------------------ page turn
# The 12 tiles redrawn after the page arrow is pressed, forward and back
# again, on an idle launcher; the focus rests on the arrows, so no tile
# carries the focus frame.  The launcher pages once in 500 ms at most.
PT=()
if [ "$TILES" -gt 12 ]; then
  HOME_WIN=$(kv_home_window) || die "no home window"
  # xdotool complains on stderr that Xvfb has no focused window
  page_key() { xdotool key --window "$HOME_WIN" "$1" 2>/dev/null; }
  for k in Right Right Right Right; do page_key "$k"; nap 0.2; done
  nap 1; learn page1
  page_key Return; nap 2; learn page2
  page_key Right; nap 0.3
  page_key Return; nap 2
  page_key Left; nap 0.6
  for r in $(seq "$RUNS"); do
    paint_start page2 - key "$HOME_WIN" Return
    paint_end "page turned forward"
    PT+=("$(ms "$P_PAINT" "$P_T0")")
    nap 0.6; page_key Right; nap 0.3
    paint_start page1 - key "$HOME_WIN" Return
    paint_end "page turned back"
    PT+=("$(ms "$P_PAINT" "$P_T0")")
    page_key Left; nap 0.6
  done
  figure "page turn: 12 tiles redrawn after the page key" ms "<= 100 ms" "${PT[@]}"
fi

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
# The floor makes as many round trips as the run did: kvtask_num and one
# call for each tile and placeholder it offered to kvwm.
R=() RF=()
for r in $(seq "$RUNS"); do
  stop_kvwm; start_kvwm
  kv_wait_bus_name com.korvane.kvwm 20 || die "kvwm did not start"
  ready; nap 1
  count_lines /tmp/kvregister.log; n0=$COUNT
  clock; t0=$NOW
  "$KV_SERVER/kvregister" >>/tmp/kvregister.log 2>&1
  clock; t1=$NOW
  R+=("$(ms "$t1" "$t0")")
  calls=$(tail -n +$((n0 + 1)) /tmp/kvregister.log | grep -Ec '^register_(invisible_)?kvlumbra: .* = ' || true)
  over=$(tail -n +$((n0 + 1)) /tmp/kvregister.log | grep -c ' = Fail (over max' || true)
  calls=$(( calls - over + 1 ))
  RF+=("$("$B/kv_bench_dbus" add "$calls")e-3")
done
figure "kvregister, $TILES tiles, pictures cached ($calls calls)" ms "<= 5x" "${R[@]}" -- "${RF[@]}"

# ------------------------------------------------------------ boot
stop_kvwm
"$B/kv_bench_gtkmap" "$W/floor.png" & fp=$!
nap 2; learn floor_bare
kill "$fp"; wait "$fp" 2>/dev/null
BT=() BM=() BF=()
for r in $(seq "$RUNS"); do
  stop_kvwm
  # floor: the bare program without a window manager
  paint_start floor_bare kvbenchfloor spawn "$B/kv_bench_gtkmap" "$W/floor.png"
  paint_end "floor window without a window manager"
  BF+=("$(ms "$P_PAINT" "$P_T0")")
  kill "$P_PID"; nap 0.5
  # kvwm, then kvregister, then the launcher started again with the tiles;
  # only the launcher mapped after the restart counts
  paint_start home kvtask signal
  clock; t0=$NOW
  start_kvwm
  "$B/kv_bench_dbus" waitname com.korvane.kvwm 20 || die "kvwm did not start"
  "$KV_SERVER/kvregister" >>/tmp/kvregister.log 2>&1
  kill -USR1 "$PW_PID"
  restart_launcher
  paint_end "home page after boot"
  BT+=("$(ms "$P_PAINT" "$t0")"); BM+=("$(ms "$P_MAP" "$t0")")
  ready
done
figure "boot: kvwm -> kvregister -> home painted" ms "<= 55x" "${BT[@]}" -- "${BF[@]}"
figure "boot: kvwm -> kvregister -> home mapped" ms "-" "${BM[@]}"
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
  c0=$(cpu_ticks); clock; t0=$NOW
  nap "$secs"
  c1=$(cpu_ticks); clock; t1=$NOW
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
