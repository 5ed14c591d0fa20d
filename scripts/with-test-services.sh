#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb), a private D-Bus session bus
# and a private sound server whose only sink is a null sink, and stops them
# afterwards. The tests record what the tuner plays from that sink's monitor.
# A process that the command left running fails the run: it is named, then
# killed.
#   scripts/with-test-services.sh COMMAND [ARGS...]
# FRETLOOM_TEST_SOUND chooses the sound server:
#   pulseaudio (default)  PulseAudio
#   pipewire              PipeWire with WirePlumber and pipewire-pulse
#   pipewire-pulse        the same, but "the server" is pipewire-pulse alone
# Either way clients reach it through the PulseAudio protocol at PULSE_SERVER,
# and FRETLOOM_TEST_PULSE_CMD starts "the server" again for the tests that
# stop it (tests/support/test_pulse.*): it writes the pid of every process
# that makes up the server to FRETLOOM_TEST_PULSE_PIDFILE, one a line. With
# `pipewire` that is all three processes, so killing, freezing and starting
# "the server" does it to pipewire, wireplumber and pipewire-pulse together;
# with `pipewire-pulse` only the PulseAudio front-end goes and comes back, as
# when it alone crashes or is restarted, while PipeWire runs on.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/fretloom-services.XXXXXX)
xvfb_pid=""
bus_pid=""
# Every process the command starts inherits this mark, so one that outlives
# the command is found even after it has lost its parent.
run_mark="FRETLOOM_TEST_RUN=$(basename "$work")"

stop_leftovers() {
  local left
  # A process on its way out gets a moment to finish. Only the command is
  # given the mark, so this script and what it runs here do not carry it.
  for _ in $(seq 40); do
    left=$("$here/marked-processes.sh" "$run_mark")
    [ -z "$left" ] && return 0
    sleep 0.05
  done
  echo "with-test-services: these processes outlived the command that started them:" >&2
  while read -r pid command; do
    echo "  $pid: $command" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done <<<"$left"
  return 1
}

stop_services() {
  # The sound server's processes are nobody's children: stop them by their
  # pid files, the last started first.
  if [ -s "$work/pulse.pid" ] || [ -s "$work/pipewire.pid" ]; then
    for pid in $(cat "$work/pipewire.pid" "$work/pulse.pid" 2>/dev/null | tac); do
      kill -CONT "$pid" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    done
  fi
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

# Sound: a server of our own on its own socket, so no user's server is touched.
sound=${FRETLOOM_TEST_SOUND:-pulseaudio}
mkdir -p "$work/pulse"
export XDG_RUNTIME_DIR="$work"
export PULSE_RUNTIME_PATH="$work/pulse"
export PULSE_SERVER="unix:$work/pulse/native"
export FRETLOOM_TEST_PULSE_PIDFILE="$work/pulse.pid"
case "$sound" in
  pulseaudio)
    # As root it runs with a warning, which is fine here.
    export FRETLOOM_TEST_PULSE_CMD="pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
--load='module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1' \
--load='module-null-sink sink_name=fretloom_null rate=44100 channels=2' \
--load='module-always-sink' >>'$work/pulse.log' 2>&1 & echo \$! >'$FRETLOOM_TEST_PULSE_PIDFILE'"
    ;;
  pipewire | pipewire-pulse)
    # Its configuration, state and cache stay in here: the XDG folders point
    # into $work for these three processes only. The null sink is made by
    # pipewire itself, so it outlives a restart of pipewire-pulse.
    mkdir -p "$work/config/pipewire/pipewire.conf.d" "$work/state" "$work/cache"
    cat >"$work/config/pipewire/pipewire.conf.d/fretloom-null-sink.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = fretloom_null
      node.description = "Fretloom null sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
      audio.rate       = 44100
      priority.session = 5000
    }
  }
]
CONF
    pw_env="XDG_CONFIG_HOME='$work/config' XDG_STATE_HOME='$work/state' XDG_CACHE_HOME='$work/cache'"
    # pipewire first, and its socket up, before its session manager and the
    # PulseAudio front-end connect to it. A socket left by a killed pipewire
    # would look ready.
    pipewire_cmd="rm -f '$work/pipewire-0'; env $pw_env pipewire >>'$work/pipewire.log' 2>&1 & p1=\$!; \
for i in \$(seq 100); do [ -S '$work/pipewire-0' ] && break; sleep 0.05; done; \
env $pw_env wireplumber >>'$work/wireplumber.log' 2>&1 & p2=\$!"
    pulse_cmd="env $pw_env pipewire-pulse >>'$work/pipewire-pulse.log' 2>&1 & p3=\$!"
    if [ "$sound" = pipewire ]; then
      export FRETLOOM_TEST_PULSE_CMD="$pipewire_cmd; $pulse_cmd; \
printf '%s\\n' \$p1 \$p2 \$p3 >'$FRETLOOM_TEST_PULSE_PIDFILE'"
    else
      sh -c "$pipewire_cmd; printf '%s\\n' \$p1 \$p2 >'$work/pipewire.pid'"
      export FRETLOOM_TEST_PULSE_CMD="$pulse_cmd; echo \$p3 >'$FRETLOOM_TEST_PULSE_PIDFILE'"
    fi
    ;;
  *) echo "FRETLOOM_TEST_SOUND: unknown sound server '$sound' (pulseaudio, pipewire or pipewire-pulse)" >&2; exit 2 ;;
esac
rm -f "$work/pulse/native"
sh -c "$FRETLOOM_TEST_PULSE_CMD"
"$here/sound-server-ready.sh" 10 || { echo "$sound did not start:" >&2; cat "$work"/*.log >&2; exit 1; }
export FRETLOOM_TEST_SOUND="$sound"

# Only the command carries the mark: the tools this script runs afterwards
# (the grep and cut that look for leftovers among them) must not.
FRETLOOM_TEST_RUN="${run_mark#*=}" "$@"
