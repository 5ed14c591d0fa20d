#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb), a private D-Bus session bus
# and a private PulseAudio whose only sink is a null sink, and stops them
# afterwards. The tests record what the tuner plays from that sink's monitor.
# A process that the command left running fails the run: it is named, then
# killed.
#   scripts/with-test-services.sh COMMAND [ARGS...]
set -euo pipefail

work=$(mktemp -d /tmp/fretloom-services.XXXXXX)
xvfb_pid=""
pulse_pid=""
bus_pid=""
# Every process the command starts inherits this mark, so one that outlives
# the command is found even after it has lost its parent.
run_mark="FRETLOOM_TEST_RUN=$(basename "$work")"

# The processes that carry the mark. Called with the mark no longer exported,
# so that the asking processes do not carry it themselves.
marked_processes() {
  grep -lsazx -- "$run_mark" /proc/[0-9]*/environ | cut -d/ -f3
}

stop_leftovers() {
  local left
  unset FRETLOOM_TEST_RUN
  # A process on its way out gets a moment to finish.
  for _ in $(seq 40); do
    left=$(marked_processes)
    [ -z "$left" ] && return 0
    sleep 0.05
  done
  echo "with-test-services: these processes outlived the command that started them:" >&2
  for pid in $left; do
    echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  return 1
}

stop_services() {
  # The server a test restarted is not our child: stop it by its pid file.
  if [ -s "$work/pulse.pid" ]; then
    pid=$(cat "$work/pulse.pid")
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

finish() {
  local status=$?
  stop_services
  stop_leftovers || status=1
  exit "$status"
}
trap finish EXIT

# X: let Xvfb pick a free display number and tell us which. Without -noreset
# it resets whenever its last client leaves and refuses connections meanwhile,
# which one test starting its program right after another ended would meet.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# D-Bus: a session bus of our own, as a desktop session has, so that nothing
# the tests start looks for one elsewhere or launches one.
exec {bus_fd}>"$work/bus-address"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" --print-address="$bus_fd" \
  >"$work/dbus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/bus-address" ] && break; sleep 0.05; done
[ -s "$work/bus-address" ] || { echo "dbus-daemon did not start:" >&2; cat "$work/dbus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus-address")"

# Sound: a PulseAudio of our own on its own socket, so no user's server is touched.
# As root it runs with a warning, which is fine here.
mkdir -p "$work/pulse"
export XDG_RUNTIME_DIR="$work"
export PULSE_RUNTIME_PATH="$work/pulse"
export PULSE_SERVER="unix:$work/pulse/native"
export FRETLOOM_TEST_PULSE_CMD="exec pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
--load='module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1' \
--load='module-null-sink sink_name=fretloom_null rate=44100 channels=2' \
--load='module-always-sink' >>'$work/pulse.log' 2>&1"
export FRETLOOM_TEST_PULSE_PIDFILE="$work/pulse.pid"
sh -c "$FRETLOOM_TEST_PULSE_CMD" &
pulse_pid=$!
echo "$pulse_pid" >"$FRETLOOM_TEST_PULSE_PIDFILE"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }
pactl set-default-sink fretloom_null

# Only the command carries the mark: the tools this script runs afterwards
# (the grep and cut that look for leftovers among them) must not.
FRETLOOM_TEST_RUN="${run_mark#*=}" "$@"
