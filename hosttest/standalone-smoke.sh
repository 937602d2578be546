#!/usr/bin/env bash
# The standalone app starts (no sound card needed), stays up, and quits cleanly on Ctrl-C.
#   standalone-smoke.sh [EMULATOR ARGUMENTS ...] APP   (an emulator for a build for another processor)
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" > "$log" 2>&1 &
pid=$!
sleep 4
if ! kill -0 "$pid" 2> /dev/null; then
    echo "the standalone app exited by itself:"; cat "$log"; exit 1
fi
kill -INT "$pid"
wait "$pid"
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "the standalone app quit with status $status"; exit 1
fi
