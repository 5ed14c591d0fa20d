#!/usr/bin/env bash
# Waits until the test sound server (PULSE_SERVER) is ready for the tests:
# its null sink fretloom_null there and the default, and its monitor
# delivering sound to a recorder. PipeWire answers before its session manager
# has made and linked everything, so answering alone is not enough.
#   scripts/sound-server-ready.sh [SECONDS]   (default 10); fails if it never is
set -uo pipefail
tries=$(( ${1:-10} * 20 ))
for _ in $(seq "$tries"); do
  if pactl list short sinks 2>/dev/null | grep -q fretloom_null &&
     pactl set-default-sink fretloom_null 2>/dev/null &&
     [ "$(timeout 2 sh -c 'parec --device=@DEFAULT_MONITOR@ --raw --latency-msec=10 2>/dev/null | head -c 64 | wc -c')" = 64 ]; then
    exit 0
  fi
  sleep 0.05
done
exit 1
