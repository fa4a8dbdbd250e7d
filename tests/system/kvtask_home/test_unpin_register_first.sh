#!/bin/bash
# "Unpin-" tiles on a 1280 x 720 screen when kvregister runs before the
# launcher's first start: the launcher's start-up rescale then finds the
# placeholder tile picture, and the stock picture kept beside it, in its
# stock folder.  Every tile is drawn at the tile size inside its cell,
# checked on a screenshot over a black background.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"
. "$KV_SRC/tests/system/kvtask_home/unpin_lib.sh"

unpin_session held
unpin_register
unpin_release
unpin_check "kvregister first"
kv_done
