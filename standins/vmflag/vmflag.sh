#!/bin/sh
# Stand-in for the VirtualBox package's vmflag.sh: "true" shows the VM tiles,
# "false" hides them.  Logs its arguments and keeps the last choice in
# /tmp/vmflag.state; prints a line that its callers must discard.
{ echo vmflag.sh; for a in "$@"; do echo "$a"; done; } >> /tmp/standins.log
case "$1" in
  true|false) echo "$1" > /tmp/vmflag.state ;;
  *) echo "usage: vmflag.sh true|false" >&2; exit 1 ;;
esac
echo "vmflag: tiles $1"
