#!/usr/bin/env bash
# Runs a command with a private Wayland compositor (weston) and stops it
# afterwards. Meant to run inside scripts/with-test-services.sh, which
# provides the D-Bus session, the sound server and the X server.
#
#   scripts/with-wayland.sh COMMAND [ARGS...]
#       weston's headless backend: no GPU, no input devices.
#   scripts/with-wayland.sh --seat COMMAND [ARGS...]
#       weston's X11 backend, its output a window on $DISPLAY, so that the
#       X server's pointer and keyboard (xdotool) become the compositor's seat.
#
# The command gets WAYLAND_DISPLAY and a private XDG_RUNTIME_DIR, and
# FRETLOOM_WESTON_X11_WINDOW (the output's X window) with --seat. weston
# runs with its debug protocol so that weston-screenshooter may take
# pictures of the whole output.
set -euo pipefail

backend=headless-backend.so
if [ "${1:-}" = --seat ]; then
  backend=x11-backend.so
  shift
  [ -n "${DISPLAY:-}" ] || { echo "with-wayland: --seat needs an X server (DISPLAY)" >&2; exit 1; }
fi
(($#)) || { echo "usage: with-wayland.sh [--seat] COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d /tmp/fretloom-wayland.XXXXXX)
weston_pid=""

finish() {
  local status=$?
  if [ -n "$weston_pid" ]; then
    # weston takes its own helper clients (shell, keyboard) down with it, but
    # they may still be on their way out when weston has gone: wait for them.
    local helpers
    helpers=$(grep -lsx "PPid:[[:space:]]*$weston_pid" /proc/[0-9]*/status | cut -d/ -f3 || true)
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    for pid in $helpers; do
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

# weston refuses a runtime folder that others may enter.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export WAYLAND_DISPLAY="fretloom-wayland-$$"

# A plain black desktop without panel, animations or screen lock: the window
# is then the only thing on it, and a screenshot shows it as it is.
cat >"$work/weston.ini" <<'EOF'
[core]
idle-time=0

[shell]
background-color=0xff000000
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF

weston --backend="$backend" --socket="$WAYLAND_DISPLAY" --width=1280 --height=1024 --use-pixman \
  --debug --config="$work/weston.ini" --log="$work/weston.log" >>"$work/weston.log" 2>&1 &
weston_pid=$!
# Up once its socket is there and a client gets an answer from it.
for _ in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && weston-info >/dev/null 2>&1 && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.05
done
if ! weston-info >/dev/null 2>&1; then
  echo "weston did not start:" >&2
  cat "$work/weston.log" >&2
  exit 1
fi

if [ "$backend" = x11-backend.so ]; then
  # The output's window, a child of the root: weston sets up its name before
  # it takes clients, so it is there by now.
  FRETLOOM_WESTON_X11_WINDOW=$(xwininfo -root -children | awk '/"Weston Compositor/ {print $1; exit}')
  [ -n "$FRETLOOM_WESTON_X11_WINDOW" ] || { echo "weston's X11 window is missing" >&2; exit 1; }
  export FRETLOOM_WESTON_X11_WINDOW
fi

"$@"
