#!/bin/bash
# The launcher: started through open_kvlumbra when the window manager comes
# up, started again whenever its process ends, and never re-forked in a
# tight loop when it cannot start.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

kvwm_start_all
kv_check_eq "started once through open_kvlumbra" 1 "$(wc -l < /tmp/launcher_starts)"
first=$(kvwm_child_named kvtask)
kv_check_eq "the recorded launcher is the open_kvlumbra process" "$(head -1 /tmp/launcher_starts)" "$first"

# Killed from outside: a new one comes after the SIGCHLD, at once, however
# soon after its own start the first launcher ended.
held_back() { kvwm_log_since | grep -q '\[EXECUT\] launcher .*; next try in'; }
not_held_back() { ! held_back; }
kvwm_log_mark
kill -KILL "$first"
kv_check "a new launcher is started" kv_poll 10 bash -c '[ "$(wc -l < /tmp/launcher_starts)" -ge 2 ]'
kv_check "and recorded" kv_poll 10 bash -c "p=\$(gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.childlist | sed -n 's/.*[(n]'\\''*\\([0-9][0-9]*\\) kvtask.*/\\1/p'); [ -n \"\$p\" ] && [ \"\$p\" != $first ]"
kv_check "its window is back" kv_poll 10 kvwm_window kvtask
kv_check "the first restart is not held back" not_held_back

# A restarted launcher that ends again within a second of its restart is
# held back: a launcher that cannot start is tried about once a second.
cat > "$KV_ROOT/kvlumbra/bin/open_kvlumbra" <<'EOS'
#!/bin/bash
echo "$$" >> /tmp/launcher_starts
exit 1
EOS
: > /tmp/launcher_starts
kvwm_log_mark
kill -KILL "$(kvwm_child_named kvtask)"
kv_check "a restart that ends again at once is held back" kv_poll 20 held_back
# Retried: a third attempt comes; not faster than about once a second
# (a busy machine only makes the attempts rarer).
t0=$(date +%s%N)
kv_check "and tried again after the wait" kv_poll 20 bash -c '[ "$(wc -l < /tmp/launcher_starts)" -ge 3 ]'
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
n=$(wc -l < /tmp/launcher_starts)
kv_log "failed launcher starts in $ms ms: $n"
kv_check "at most about once a second" test "$n" -le $(( ms / 1000 + 3 ))
kv_check "kvwm still runs" kvwm_alive

# Once it can start again, the retries bring it back.
kvwm_stub_launcher
kv_check "the launcher comes back" kv_poll 10 kvwm_window kvtask

# A window named kvtask that is destroyed while the launcher task is wanted
# brings a launcher back too.
xdotool windowkill "$(kvwm_window kvtask)" 2>/dev/null || kill -KILL "$(kvwm_child_named kvtask)"
kv_check "the launcher returns after its window was destroyed" kv_poll 10 kvwm_window kvtask
kv_check "kvwm still runs" kvwm_alive
kv_done
