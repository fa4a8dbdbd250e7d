# Shared by the bookmark page tests: the libraries, the launcher's own
# descriptor folder, the order file, the stock picture, the stand-ins' log
# and the page's success reply.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

D=$KV_ROOT/kvlumbra/kvlumbra
F=$KV_APPCONF/app_order
STOCK=$KV_SERVER/image/url.png
SLOG=/tmp/standins.log
NL=$'\n'
OK='{"success":true}'
