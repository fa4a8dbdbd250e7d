#!/bin/sh
# Stand-in for the Firefox package's start script: run_firefox.sh <address>.
# Records its arguments, one a line, so tests can see what arrived.
{ echo run_firefox.sh; for a in "$@"; do echo "$a"; done; } >> /tmp/standins.log
exit 0
