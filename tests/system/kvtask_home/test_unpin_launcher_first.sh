#!/bin/bash
# "Unpin-" tiles on a 1280 x 720 screen when the launcher starts before
# kvregister runs, as kvwm starts it: the launcher's first start rescales its
# stock add.png into its own cache beside it; kvregister then makes the
# placeholder tile picture from the same add.png.  Every tile is drawn at the
# tile size inside its cell, checked on a screenshot over a black background.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"
. "$KV_SRC/tests/system/kvtask_home/unpin_lib.sh"

unpin_session
kv_wait 300 test -e /tmp/kvlumbra_ready || kv_done
KVTASK_PID=$(kv_launcher_pid)
kv_check "the launcher rescaled the stock add.png first" test -f "$KV_SERVER/image/add.png.1280x720"
unpin_register
# The launcher reads the tiles at its start.
touch /tmp/kvlumbra_reload_itself
restart_launcher
unpin_check "launcher first"
kv_done
